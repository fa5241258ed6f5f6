// wqj5-explore: runs the fault explorer over a whole space of schedules and prints its figures.
//   wqj5-explore [--faults N] [--operation update|verify|versions|two|interrupt] [--threads T]
//                [--every K]
//                [--jitter 0|1]
// `two` is the space of two operations in a row (the first failing), of up to two faults.
// `interrupt` interrupts an update of the whole image right after every K-th request (and the
// identity, BeginUpdate, both erases, blocks 0 and 511 and the finish): power lost, link cut,
// window closed; then a version check and an update on the same unit.
// `--jitter 1` runs the space on a link that moves messages in JACK-like periods, each schedule
// with a jitter seed of its own, instead of at 0, 1 and 10 ms of fixed latency.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "explorer.h"

using namespace wqj5::testing_support;

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(
      stderr,
      "wqj5-explore: %s\n"
      "usage: wqj5-explore [--faults N] [--operation update|verify|versions|two|interrupt] "
      "[--threads T] [--every K] [--jitter 0|1]\n",
      why.c_str());
  std::exit(2);
}

int Number(const char* text, int low, int high, const std::string& option) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < low || n > high)
    Usage(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  int faults = 2;
  int every = 1;
  int threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  std::vector<Operation> operations{Operation::kUpdate, Operation::kUpdateReadBack,
                                    Operation::kVersionCheck};
  bool two = false;
  bool interrupt = false;
  bool jitter = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage("unknown or incomplete option '" + arg + "'");
    const char* value = argv[++i];
    if (arg == "--faults") {
      faults = Number(value, 1, 3, arg);
    } else if (arg == "--every") {
      every = Number(value, 1, 1000000, arg);
    } else if (arg == "--threads") {
      threads = Number(value, 1, 64, arg);
    } else if (arg == "--jitter") {
      jitter = Number(value, 0, 1, arg) != 0;
    } else if (arg == "--operation") {
      const std::string op = value;
      if (op == "update") {
        operations = {Operation::kUpdate};
      } else if (op == "verify") {
        operations = {Operation::kUpdateReadBack};
      } else if (op == "versions") {
        operations = {Operation::kVersionCheck};
      } else if (op == "two") {
        two = true;
      } else if (op == "interrupt") {
        interrupt = true;
      } else {
        Usage("--operation is update, verify, versions, two or interrupt");
      }
    } else {
      Usage("unknown option '" + arg + "'");
    }
  }
  // On a jittered link, every schedule at no fixed latency with its own seed.
  const std::vector<std::chrono::milliseconds> latencies =
      jitter ? std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(0)}
             : std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(0),
                                                      std::chrono::milliseconds(1),
                                                      std::chrono::milliseconds(10)};
  if (interrupt) {
    const auto runs = InterruptionSchedules(every, latencies);
    const std::string title = "interruptions of an update, every " + std::to_string(every) +
                              (every == 1 ? "st" : "th") + " request";
    std::fprintf(stderr, "%s: %zu runs\n", title.c_str(), runs.size());
    const InterruptionFigures f = ExploreInterruptions(runs, threads);
    std::printf("%s", Report(title, f).c_str());
    return f.notRecovered == 0 ? 0 : 1;
  }
  int status = 0;
  if (two) operations = {Operation::kUpdate};
  for (const Operation operation : operations) {
    auto all = two ? TwoOperationSchedules(latencies)
                   : AllSchedules(operation, faults, RequestsOf(operation) + 2, latencies);
    if (jitter) all = Jittered(std::move(all));
    const std::string title =
        (two ? std::string("two operations, the first failing")
             : std::string(Name(operation)) + ", up to " + std::to_string(faults) + " faults") +
        (jitter ? ", jittered link" : "");
    std::vector<Schedule> schedules;
    for (size_t i = 0; i < all.size(); i += static_cast<size_t>(every)) schedules.push_back(all[i]);
    std::fprintf(stderr, "%s: %zu schedules\n", title.c_str(), schedules.size());
    const Figures f = Explore(schedules, threads, [&](int done) {
      std::fprintf(stderr, "  %d of %zu\n", done, schedules.size());
    });
    std::printf("%s", Report(title, f).c_str());
    std::fflush(stdout);
    const bool readBack = operation == Operation::kUpdateReadBack;
    if (f.broken != 0 || f.falseSuccesses != f.indistinguishable ||
        (readBack && f.falseSuccesses != 0) || f.secondWritesOneFault != 0 || f.faultFreeWaits != 0)
      status = 1;
  }
  return status;
}
