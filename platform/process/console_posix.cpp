/*
 * Counts interrupt signals and records a termination request in two atomics, which the program
 * polls; the handler does nothing else. It also tells what the terminal can show.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/process/console.h"
#include "platform/process/process_environment.h"

namespace wqj5::platform {
namespace {

std::atomic<int> gInterrupts{0};
std::atomic<bool> gStop{false};
// A signal handler may touch an atomic only if it is lock-free; a lock held by the interrupted
// thread would deadlock it.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int signal) {
  if (signal == SIGTERM)
    gStop.store(true);
  else
    gInterrupts.fetch_add(1);
}

}  // namespace

void CatchConsoleInterrupts() {
  struct sigaction action = {};
  // sa_flags stays zero, so without SA_RESTART a blocking read can return early with EINTR.
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

int ConsoleInterrupts() { return gInterrupts.load(); }
bool ConsoleStopRequested() { return gStop.load(); }

bool AttachParentConsole() { return true; }

bool IsTerminal(Stream stream) {
  return isatty(stream == Stream::kInput ? STDIN_FILENO : STDOUT_FILENO) != 0;
}

bool TerminalShowsSequences() {
  const std::string term = EnvironmentVariable("TERM");
  return IsTerminal(Stream::kOutput) && term != "dumb";
}

}  // namespace wqj5::platform
