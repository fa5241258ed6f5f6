// What `wqj5 update` shows while units are updated: on a terminal one line per unit, redrawn in
// place (stage, bar, bytes, rate, time left); elsewhere plain lines as things happen; or one JSON
// object per event. Then a summary table. The formatting functions are free of I/O so that tables
// of events can test them.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/unit_event_sink.h"
#include "engine/operation_event.h"

namespace wqj5 {

// One unit's update as far as it has come.
struct UnitProgress {
  int unit = 0;
  bool started = false;
  std::optional<Phase> phase;  // the step begun last
  int stage = 0;
  int stages = 0;
  std::string status;
  ProgressUnit counts = ProgressUnit::kSteps;  // what the progress counts
  int total = 0;
  int done = 0;
  int wholeDone = 0;  // the whole operation's count
  int wholeTotal = 0;
  bool flashChanging = false;
  double countBegunAt = 0;  // seconds, when the progress's count last began
  enum class Result { kRunning, kUpdated, kVerified, kFailed, kAborted };
  Result result = Result::kRunning;
  std::string failure;  // kFailed: the failure's text, with where it was found when known

  // Takes an event that happened at `now` (seconds).
  void Take(const OperationEvent& event, double now);
  bool CountsBytes() const { return counts == ProgressUnit::kBytes; }
  // Bytes a second since the count began; 0 before anything was counted.
  double Rate(double now) const;
};

// "unit 2   43%  stage 2/2  [########------------]  41%  430080/1048576 bytes  85.3 kB/s  0:07
// left": the whole operation's percentage first, then the step's.
std::string TerminalLine(const UnitProgress& p, double now);
// The plain line an event gives, if any: a new stage, a new status (not the per-block one),
// each tenth of the bytes, the end.
std::optional<std::string> PlainLine(const UnitProgress& before, const UnitProgress& after,
                                     const OperationEvent& event, double now);
// {"unit": 2, "time_ms": 1234, "event": "progress", "position": 2048, "phase": "write", "done":
// 2048, "total": 1048576, "whole": {"done": 4, "total": 1000}}, for `p` as it is after the event.
std::optional<std::string> JsonEventLine(const UnitProgress& p, double now,
                                         const OperationEvent& event);

// One row of the summary: the unit, how its update ended, MAIN's version before and the version
// written (empty when unknown or nothing was written), and the time the update took.
struct UnitSummary {
  int unit = 0;
  UnitProgress::Result result = UnitProgress::Result::kRunning;
  std::string failure;
  std::string mainBefore;
  std::string mainWritten;
  double seconds = 0;
};
std::string SummaryTable(const std::vector<UnitSummary>& rows);
std::string SummaryJson(const std::vector<UnitSummary>& rows);

class UpdateConsole final : public UnitEventSink {
 public:
  enum class Mode { kTerminal, kLines, kJson };
  // Writes to `out`; `now` gives seconds since the start.
  UpdateConsole(Mode mode, FILE* out, const std::vector<int>& units, std::function<double()> now);

  // From any thread: unit slot `slot` reported `event`.
  void OnUnitEvent(size_t slot, const OperationEvent& event) override;
  // A line of its own (a warning, say), written above the terminal's unit lines.
  void Say(const std::string& line);
  // Terminal mode: draws the unit lines again, in place.
  void Redraw();
  // Terminal mode: the last drawing; the unit lines stay on the screen.
  void Finish();

  UnitProgress Progress(size_t slot) const;

 private:
  void DrawLocked();

  const Mode mode_;
  FILE* const out_;
  const std::function<double()> now_;
  mutable std::mutex mutex_;
  std::vector<UnitProgress> units_;
  size_t drawn_ = 0;  // unit lines on the screen below the cursor's line
};

}  // namespace wqj5
