/*
 * Opens a program's trace log and passes its MIDI service through it. Open must come before Wrap,
 * which looks at log_ to decide whether to trace. A named file gives a log on disk, a ring alone
 * gives a log without a file, and with neither Wrap hands back the plain service.
 */
#include "app/shared/records/program_trace.h"

#include <cstdlib>

#include "app/shared/version.h"
#include "protocol/messages.h"

namespace wqj5 {

Outcome<Done, std::string> ProgramTrace::Open(const std::optional<std::string>& option, bool full,
                                              const std::string& program,
                                              const std::vector<std::string>& args,
                                              platform::TraceRing* ring) {
  std::optional<std::string> path = option;
  // The option wins over the variable, and a variable set to nothing counts as not set.
  if (!path) {
    const char* variable = std::getenv("WQJ5_TRACE");
    if (variable != nullptr && *variable != '\0') path = variable;
  }
  std::string line = program + " " + kProductVersion + ":";
  for (const std::string& arg : args) line += " " + arg;
  if (path) {
    auto opened = platform::TraceLog::Open(*path);
    if (!opened) return Fail(opened.error());
    log_ = std::move(opened.value());
    log_->SetFull(full);
    log_->Line(line);
  } else if (ring != nullptr) {
    log_ = platform::TraceLog::WithoutFile();
  }
  if (ring != nullptr) {
    // log_ is set by now: with a ring, one of the two branches above has made it.
    ring->SetHeader(line);
    log_->SetRing(ring);
  }
  return Done{};
}

platform::MidiTransport& ProgramTrace::Wrap(std::unique_ptr<platform::MidiTransport> service) {
  // The old tracing transport refers to the old service, so it must go before service_ is
  // replaced.
  transport_.reset();
  service_ = std::move(service);
  if (!log_) return *service_;
  transport_ = std::make_unique<platform::TracingTransport>(*service_, *log_, DescribeMessage);
  return *transport_;
}

}  // namespace wqj5
