#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/process/console.h"

namespace wqj5::platform {
namespace {

std::atomic<int> gInterrupts{0};
std::atomic<bool> gStop{false};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gInterrupts.fetch_add(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console is going: it counts as Ctrl-C, as the terminal closing does on Linux. The
      // system ends the program once this returns, so it waits (the system allows a few
      // seconds) for the program to act on it.
      gInterrupts.fetch_add(1);
      Sleep(5000);
      return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gStop.store(true);
      Sleep(5000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchConsoleInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void IgnoreBrokenPipes() {}

int ConsoleInterrupts() { return gInterrupts.load(); }
bool ConsoleStopRequested() { return gStop.load(); }

bool AttachParentConsole() {
  const auto usable = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  };
  const bool out = usable(STD_OUTPUT_HANDLE);
  const bool error = usable(STD_ERROR_HANDLE);
  if (out && error) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return out;
  // The C library's streams were bound at start to what the program had then.
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!error) std::freopen("CONOUT$", "w", stderr);
  return true;
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  const HANDLE handle =
      GetStdHandle(stream == Stream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool TerminalShowsSequences() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace wqj5::platform
