// The trace that a program was asked for, with --trace FILE or $WQJ5_TRACE, and the one it keeps
// of its last operations in a ring whether asked or not: opened once, its first line naming the
// program and its arguments, and the MIDI service seen through it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/trace_log.h"
#include "platform/midi/midi_transport.h"
#include "platform/midi/tracing/tracing_transport.h"

namespace wqj5 {

class ProgramTrace {
 public:
  // Opens the trace at `option`, or else at $WQJ5_TRACE; no file when neither names one. Every
  // line goes to `ring` too, when there is one. Fails, saying why, when the file cannot be
  // written.
  Outcome<Done, std::string> Open(const std::optional<std::string>& option, bool full,
                                  const std::string& program, const std::vector<std::string>& args,
                                  platform::TraceRing* ring = nullptr);

  // Takes the program's MIDI service and gives it back, traced when there is a trace. The
  // service lives as long as this; the trace's view of it is closed first.
  platform::MidiTransport& Wrap(std::unique_ptr<platform::MidiTransport> service);
  // The trace; null when there is none.
  platform::TraceLog* log() { return log_.get(); }

 private:
  std::unique_ptr<platform::TraceLog> log_;
  std::unique_ptr<platform::MidiTransport> service_;
  // Holds service_ and log_ by reference: destroyed before them.
  std::unique_ptr<platform::TracingTransport> transport_;
};

}  // namespace wqj5
