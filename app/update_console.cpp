/*
 * Keeps a progress record for each unit and prints it as JSON lines, as plain lines or as a block
 * of terminal lines redrawn in place. OnEvent folds an event into its slot's record through
 * UnitProgress::Take and, in the JSON and plain modes, prints the line the event yields, if there
 * is one. In terminal mode it changes the record alone, and Redraw or Say puts the block on the
 * screen. The records, the output and drawn_ are used under mutex_. The summary functions work
 * from rows passed to them and touch none of that state.
 */
#include "app/update_console.h"

#include <cmath>

#include "app/command_line.h"

namespace wqj5 {
namespace {

constexpr int kBarWidth = 20;

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "0:07", "12:30".
std::string Minutes(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 becomes 1:00 and not 0:60. Minutes are
  // not carried into hours: 3725 seconds give 62:05.
  const long whole = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// "430080/1048576 bytes (41%), 85.3 kB/s, 0:07 left"; the rate and time only once there is one.
std::string ByteProgress(const UnitProgress& p, double now, bool percentFirst) {
  const int span = p.upper - p.lower;
  // An empty range counts as 0%, which also avoids dividing by zero. The division cuts off: 430080
  // of 1048576 is 41.02 and shows as 41%.
  const int percent = span > 0 ? (p.position - p.lower) * 100 / span : 0;
  std::string text = percentFirst ? std::to_string(percent) + "%  " : std::string();
  text += std::to_string(p.position) + "/" + std::to_string(p.upper) + " bytes";
  if (!percentFirst) text += " (" + std::to_string(percent) + "%)";
  const double rate = p.Rate(now);
  const char* sep = percentFirst ? "  " : ", ";
  // No rate means no estimate either, since the time left is divided by it. With 618496 bytes to
  // go at 85300 bytes a second, 7.25 seconds are left, shown as 0:07.
  if (rate > 0) {
    text += sep + Format("%.1f kB/s", rate / 1000);
    text += sep + Minutes((p.upper - p.position) / rate) + " left";
  }
  return text;
}

std::string ResultText(UnitProgress::Result result, const std::string& failure) {
  switch (result) {
    case UnitProgress::Result::kUpdated:
      return "updated";
    case UnitProgress::Result::kVerified:
      return "verified";
    case UnitProgress::Result::kFailed:
      return "failed: " + failure;
    case UnitProgress::Result::kAborted:
      return "aborted";
    case UnitProgress::Result::kRunning:
      break;
  }
  return "running";
}

}  // namespace

namespace {

// How an event changes a unit's progress.
struct ProgressTaker {
  // A reference, so the const call operators can still change the unit's record.
  UnitProgress& p;
  double now;

  void operator()(const StageShown& e) const {
    p.stage = e.stage;
    p.stages = e.stages;
  }
  void operator()(const StatusShown& e) const { p.status = e.text; }
  void operator()(const ProgressRangeSet& e) const {
    p.lower = e.lower;
    p.upper = e.upper;
    // The position and the clock restart with the range, so Rate measures this range alone and not
    // the pause or the transfer before it.
    p.position = e.lower;
    p.rangeSetAt = now;
  }
  void operator()(const ProgressShown& e) const { p.position = e.position; }
  void operator()(const DisplayCleared&) const {
    // The result, the failure text and the started mark stay: a cleared display does not put the
    // unit back to waiting.
    p.stage = p.stages = p.lower = p.upper = p.position = 0;
    p.status.clear();
  }
  void operator()(const FlashSpan& e) const { p.flashChanging = e.changing; }
  void operator()(const ControlsEnabled&) const {}
  void operator()(const OperationEnded& e) const {
    // The end of an operation also ends the flash span, even if no closing FlashSpan was reported.
    p.flashChanging = false;
    switch (e.kind) {
      case OperationEnded::Kind::kFailed:
      case OperationEnded::Kind::kRefused:
        p.result = UnitProgress::Result::kFailed;
        p.failure = e.text;
        break;
      case OperationEnded::Kind::kVerified:
        p.result = UnitProgress::Result::kVerified;
        break;
      case OperationEnded::Kind::kUpdated:
      // A report counts as updated in the record, while its JSON line is named "report" and
      // carries the text.
      case OperationEnded::Kind::kReported:
        p.result = UnitProgress::Result::kUpdated;
        break;
    }
  }
};

// The fields of an event's JSON line after its "event" name; none for an event without a line.
struct JsonFields {
  // The text begins with the event's name as a value, because JsonEventLine writes the "event" key
  // right before it. Stage 2 of 5 gives: "stage", "stage": 2, "stages": 5.
  std::optional<std::string> operator()(const StageShown& e) const {
    return "\"stage\", \"stage\": " + std::to_string(e.stage) +
           ", \"stages\": " + std::to_string(e.stages);
  }
  std::optional<std::string> operator()(const StatusShown& e) const {
    return "\"status\", \"text\": " + JsonString(e.text);
  }
  std::optional<std::string> operator()(const ProgressRangeSet& e) const {
    return "\"progress_range\", \"lower\": " + std::to_string(e.lower) +
           ", \"upper\": " + std::to_string(e.upper);
  }
  std::optional<std::string> operator()(const ProgressShown& e) const {
    return "\"progress\", \"position\": " + std::to_string(e.position);
  }
  std::optional<std::string> operator()(const DisplayCleared&) const {
    return "\"display_cleared\"";
  }
  std::optional<std::string> operator()(const FlashSpan& e) const {
    return std::string("\"flash\", \"changing\": ") + (e.changing ? "true" : "false");
  }
  std::optional<std::string> operator()(const ControlsEnabled&) const { return std::nullopt; }
  std::optional<std::string> operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kFailed:
      case OperationEnded::Kind::kRefused:
        return "\"failed\", \"text\": " + JsonString(e.text);
      case OperationEnded::Kind::kUpdated:
        return "\"updated\"";
      case OperationEnded::Kind::kVerified:
        return "\"verified\"";
      case OperationEnded::Kind::kReported:
        break;
    }
    return "\"report\", \"text\": " + JsonString(e.text);
  }
};

}  // namespace

void UnitProgress::Take(const OperationEvent& event, double now) {
  // The window's controls are not the unit's progress.
  if (std::holds_alternative<ControlsEnabled>(event)) return;
  // The first event other than ControlsEnabled moves the terminal line from "waiting" to
  // "identifying the unit".
  started = true;
  std::visit(ProgressTaker{*this, now}, event);
}

double UnitProgress::Rate(double now) const {
  const double elapsed = now - rangeSetAt;
  // Zero stands for "no rate yet": ByteProgress then leaves out rate and time. The test on elapsed
  // also keeps the division below from a zero divisor when the range was set at this same moment.
  if (!CountsBytes() || position <= lower || elapsed <= 0) return 0;
  return (position - lower) / elapsed;
}

std::string TerminalLine(const UnitProgress& p, double now) {
  std::string line = "unit " + std::to_string(p.unit) + "  ";
  // A finished unit shows its result in place of the bar, whatever stage and range are still in
  // the record.
  if (p.result != UnitProgress::Result::kRunning) return line + ResultText(p.result, p.failure);
  if (p.stage == 0 && !p.CountsBytes())
    return line + (p.started ? "identifying the unit" : "waiting");
  // A read-back on its own has no stages.
  line += p.stage == 0
              ? std::string("reading back  [")
              : "stage " + std::to_string(p.stage) + "/" + std::to_string(p.stages) + "  [";
  const int span = p.upper - p.lower;
  // 430080 of 1048576 bytes gives 8 of the 20 places, so 8 hashes and 12 dashes.
  const int filled = span > 0 ? (p.position - p.lower) * kBarWidth / span : 0;
  // Clamped before the cast: a position below the range would otherwise turn into a huge unsigned
  // length, and one above it would make the dashes' count negative.
  line += std::string(static_cast<size_t>(std::clamp(filled, 0, kBarWidth)), '#');
  line += std::string(static_cast<size_t>(kBarWidth - std::clamp(filled, 0, kBarWidth)), '-');
  line += "]  ";
  return line + (p.CountsBytes() ? ByteProgress(p, now, true) : p.status);
}

// Compares the record before and after the same event, so that a log gets a line when something
// new happened and not for each block. No value means that nothing is to be printed.
std::optional<std::string> PlainLine(const UnitProgress& before, const UnitProgress& after,
                                     const OperationEvent& event, double now) {
  const std::string unit = "unit " + std::to_string(after.unit) + ": ";
  if (std::holds_alternative<StageShown>(event)) {
    if (after.stage == 0) return unit + "identifying the unit";
    return unit + "stage " + std::to_string(after.stage) + "/" + std::to_string(after.stages);
  }
  if (std::holds_alternative<StatusShown>(event)) {
    // The per-block status repeats what the byte lines say.
    if (after.status.empty() || after.status == before.status || after.CountsBytes())
      return std::nullopt;
    return unit + after.status;
  }
  if (std::holds_alternative<ProgressShown>(event) && after.CountsBytes()) {
    const int span = after.upper - after.lower;
    if (span <= 0) return std::nullopt;
    // Both positions are measured against the new range, so a line appears when a tenth is
    // crossed. In 1048576 bytes, going from 419000 to 430080 moves from tenth 3 to tenth 4 and
    // prints the 41% line; a further step to 440000 stays in tenth 4 and prints nothing.
    const int tenthBefore = (before.position - after.lower) * 10 / span;
    const int tenthAfter = (after.position - after.lower) * 10 / span;
    if (tenthAfter == tenthBefore || tenthAfter == 0) return std::nullopt;
    return unit + ByteProgress(after, now, false);
  }
  // The end of a flash span gets no line; the warning is given when the span begins.
  if (const auto* e = std::get_if<FlashSpan>(&event); e && e->changing)
    return unit + "the flash is being changed; do not disconnect the unit";
  if (std::holds_alternative<OperationEnded>(event))
    return unit + ResultText(after.result, after.failure);
  return std::nullopt;
}

std::optional<std::string> JsonEventLine(int unit, double now, const OperationEvent& event) {
  const std::optional<std::string> fields = std::visit(JsonFields{}, event);
  if (!fields) return std::nullopt;
  // The clock counts seconds, so 12.5 becomes 12500. The line brings its own newline, unlike the
  // one from PlainLine.
  return "{\"unit\": " + std::to_string(unit) +
         ", \"time_ms\": " + std::to_string(std::llround(now * 1000)) + ", \"event\": " + *fields +
         "}\n";
}

std::string SummaryTable(const std::vector<UnitSummary>& rows) {
  const std::string headings[] = {"unit", "result", "MAIN before", "MAIN written", "time"};
  std::vector<std::vector<std::string>> cells;
  cells.emplace_back(std::begin(headings), std::end(headings));
  for (const UnitSummary& r : rows)
    // A box's text has several lines; the table shows its first.
    cells.push_back({std::to_string(r.unit),
                     ResultText(r.result, r.failure.substr(0, r.failure.find('\n'))),
                     r.mainBefore.empty() ? "-" : r.mainBefore,
                     r.mainWritten.empty() ? "-" : r.mainWritten, Format("%.1f s", r.seconds)});
  // The heading row is among the cells, so a column is at least as wide as its heading.
  std::vector<size_t> widths(std::size(headings), 0);
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two: "1" under "unit" gets 4 - 1 + 2 = 5 spaces. The last
      // column gets none, so lines do not end in blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string SummaryJson(const std::vector<UnitSummary>& rows) {
  std::string out = "{\"event\": \"summary\", \"units\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const UnitSummary& r = rows[i];
    // An empty text becomes a bare null, so a reader can tell "not known" from a string. The
    // failure is written whole here, where the table cuts it to its first line.
    const auto optional = [](const std::string& s) { return s.empty() ? "null" : JsonString(s); };
    const char* result = r.result == UnitProgress::Result::kUpdated    ? "updated"
                         : r.result == UnitProgress::Result::kVerified ? "verified"
                         : r.result == UnitProgress::Result::kAborted  ? "aborted"
                         : r.result == UnitProgress::Result::kFailed   ? "failed"
                                                                       : "running";
    out += (i == 0 ? "" : ", ") + std::string("{\"unit\": ") + std::to_string(r.unit) +
           ", \"result\": \"" + result + "\", \"failure\": " + optional(r.failure) +
           ", \"main_before\": " + optional(r.mainBefore) +
           ", \"main_written\": " + optional(r.mainWritten) +
           ", \"seconds\": " + Format("%.3f", r.seconds) + "}";
  }
  return out + "]}\n";
}

UpdateConsole::UpdateConsole(Mode mode, FILE* out, const std::vector<int>& units,
                             std::function<double()> now)
    : mode_(mode), out_(out), now_(std::move(now)) {
  // The order of the unit numbers fixes the slots: OnEvent and Progress take an index into this
  // list, not a unit number.
  for (const int unit : units) {
    UnitProgress p;
    p.unit = unit;
    units_.push_back(p);
  }
}

void UpdateConsole::OnEvent(size_t slot, const OperationEvent& event) {
  // Held through the printing, so lines from units reporting on different threads do not mix, and
  // the time is read in the order in which the lines are written.
  std::lock_guard lock(mutex_);
  if (slot >= units_.size()) return;
  const double now = now_();
  // A copy, taken before Take overwrites the record; PlainLine needs both states.
  const UnitProgress before = units_[slot];
  units_[slot].Take(event, now);
  if (mode_ == Mode::kJson) {
    if (auto line = JsonEventLine(units_[slot].unit, now, event)) std::fputs(line->c_str(), out_);
  } else if (mode_ == Mode::kLines) {
    if (auto line = PlainLine(before, units_[slot], event, now))
      std::fprintf(out_, "%s\n", line->c_str());
  }
  std::fflush(out_);
}

void UpdateConsole::Say(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kTerminal && drawn_ > 0) {
    // Back to the first unit line and clear below it; the unit lines follow the text.
    std::fprintf(out_, "\x1b[%zuA\r\x1b[J", drawn_);
    // The old block is gone from the screen, so DrawLocked must not move up again, or it would
    // overwrite the text printed next.
    drawn_ = 0;
  }
  std::fprintf(out_, "%s\n", line.c_str());
  if (mode_ == Mode::kTerminal) DrawLocked();
  std::fflush(out_);
}

void UpdateConsole::Redraw() {
  std::lock_guard lock(mutex_);
  if (mode_ != Mode::kTerminal) return;
  DrawLocked();
  std::fflush(out_);
}

void UpdateConsole::Finish() { Redraw(); }

// Expects the caller to hold mutex_, which cannot be locked a second time on the same thread.
void UpdateConsole::DrawLocked() {
  // Skipped while nothing is drawn, because terminals take a count of 0 as 1 and would move up
  // onto a line that is not the block's.
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);
  const double now = now_();
  for (const UnitProgress& p : units_)
    std::fprintf(out_, "\r\x1b[K%s\n", TerminalLine(p, now).c_str());
  drawn_ = units_.size();
}

// Returns a copy, so the caller can read it while events go on arriving; an unknown slot gives an
// empty record.
UnitProgress UpdateConsole::Progress(size_t slot) const {
  std::lock_guard lock(mutex_);
  return slot < units_.size() ? units_[slot] : UnitProgress{};
}

}  // namespace wqj5
