/*
 * Turns the events of running updates into what the user reads. Each event is folded into its
 * unit's progress record, and the formatting functions build text from that record: a bar line for
 * a terminal, a plain line or a JSON object per event, and the closing summary. The console object
 * holds one record per unit slot and guards the records and its output stream with one mutex,
 * because events may arrive from several threads. In terminal mode an event changes just the
 * record, and the lines appear at the next redraw; the other two modes write as the event comes
 * in. Line builders that take an event expect a record that has already absorbed it.
 */
#include "app/cli/update_console.h"

#include <cmath>

#include "app/shared/text/json_writer.h"
#include "app/shared/text/operation_words.h"
#include "app/shared/text/text_escaping.h"

namespace wqj5 {
namespace {

// Characters between the bar's brackets, each worth a twentieth of the step.
constexpr int kBarWidth = 20;

// `format` must hold exactly one conversion, for a double. Text beyond 31 characters is cut off.
std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "0:07", "12:30".
std::string Minutes(double seconds) {
  // Rounded to whole seconds before the split, so 59.6 gives "1:00" and not "0:60". A negative
  // time counts as zero.
  const long whole = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// "430080/1048576 bytes (41%), 85.3 kB/s, 0:07 left"; the rate and time only once there is one.
std::string ByteProgress(const UnitProgress& p, double now, bool percentFirst) {
  // A total of 0 gives 0% instead of a division by zero. The product is formed in int before the
  // division (430080 * 100 / 1048576 = 41), so `done` has to stay at or below 21474836.
  const int percent = p.total > 0 ? p.done * 100 / p.total : 0;
  std::string text = percentFirst ? std::to_string(percent) + "%  " : std::string();
  text += std::to_string(p.done) + "/" + std::to_string(p.total) + " bytes";
  if (!percentFirst) text += " (" + std::to_string(percent) + "%)";
  const double rate = p.Rate(now);
  const char* sep = percentFirst ? "  " : ", ";
  // A rate of 0 means that none is known yet; skipping it also keeps the division for the time
  // left valid. With 618496 bytes to go at 85300 a second, 7.25 s becomes "0:07". A kB here is
  // 1000 bytes.
  if (rate > 0) {
    text += sep + Format("%.1f kB/s", rate / 1000);
    text += sep + Minutes((p.total - p.done) / rate) + " left";
  }
  return text;
}

// The whole operation's percentage.
int WholePercent(const UnitProgress& p) {
  // The clamp keeps the figure within three digits, which TerminalLine's fixed column and small
  // buffer count on.
  return p.wholeTotal > 0 ? std::clamp(p.wholeDone * 100 / p.wholeTotal, 0, 100) : 0;
}

// A failure without a newline is shown whole: find then gives npos, and substr takes everything.
std::string ResultText(UnitProgress::Result result, const std::string& failure) {
  switch (result) {
    case UnitProgress::Result::kUpdated:
      return "updated";
    case UnitProgress::Result::kVerified:
      return "verified";
    case UnitProgress::Result::kFailed:
      // The first line: the cause behind it goes to the error lines.
      return "failed: " + failure.substr(0, failure.find('\n'));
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
  // A reference, so the const operators still write to the caller's record. std::visit needs an
  // operator for every kind of event, so a new kind does not compile until this visitor, JsonEvent
  // and PlainLine's Text handle it.
  UnitProgress& p;
  double now;

  // Latches: once the unit has been busy, a later "off" does not turn its line back to "waiting".
  void operator()(const Busy& e) const { p.started = p.started || e.on; }
  void operator()(const PhaseBegun& e) const { p.phase = e.phase; }
  void operator()(const StageShown& e) const {
    p.stage = e.stage;
    p.stages = e.stages;
  }
  void operator()(const StatusShown& e) const { p.status = StatusText(e); }
  // A new count starts from zero with its own start time, so the rate covers this count alone. The
  // whole operation's count is left as it is and runs on across steps.
  void operator()(const ProgressBegun& e) const {
    p.counts = e.unit;
    p.total = e.total;
    p.done = 0;
    p.countBegunAt = now;
  }
  void operator()(const ProgressMade& e) const { p.done = e.done; }
  void operator()(const WholeProgress& e) const {
    p.wholeDone = e.done;
    p.wholeTotal = e.total;
  }
  void operator()(const FlashSpan& e) const { p.flashChanging = e.changing; }
  // The flash flag is cleared here too, so an operation that ends without a closing FlashSpan does
  // not leave it set. A refusal counts as a failure, and a finished report as kUpdated. No event
  // leads to kAborted.
  void operator()(const OperationEnded& e) const {
    p.flashChanging = false;
    switch (e.kind) {
      case OperationEnded::Kind::kFailed:
      case OperationEnded::Kind::kRefused:
        p.result = UnitProgress::Result::kFailed;
        p.failure = EndText(e);
        break;
      case OperationEnded::Kind::kVerified:
        p.result = UnitProgress::Result::kVerified;
        break;
      case OperationEnded::Kind::kUpdated:
      case OperationEnded::Kind::kReported:
        p.result = UnitProgress::Result::kUpdated;
        break;
    }
  }
};

// Adds an event's members to its JSON line; false for an event without a line.
struct JsonEvent {
  // Already holds the unit and the time when the visitor runs; the operators append to it.
  JsonObject& line;
  const UnitProgress& p;

  bool operator()(const Busy& e) const {
    line.Text("event", "busy").Bool("on", e.on);
    return true;
  }
  bool operator()(const PhaseBegun& e) const {
    line.Text("event", "phase").Text("phase", PhaseName(e.phase));
    return true;
  }
  bool operator()(const StageShown& e) const {
    line.Text("event", "stage").Number("stage", e.stage).Number("stages", e.stages);
    return true;
  }
  bool operator()(const StatusShown& e) const {
    line.Text("event", "status").Text("text", StatusText(e));
    return true;
  }
  bool operator()(const ProgressBegun& e) const {
    line.Text("event", "progress_range")
        .Number("lower", 0)
        .Number("upper", e.total)
        .Text("counts", e.unit == ProgressUnit::kBytes ? "bytes" : "steps");
    return true;
  }
  // The event carries just the position, so the total, the phase and the whole's count come from
  // the record. `position` and `done` are the same number. The phase is left out until one has
  // begun.
  bool operator()(const ProgressMade& e) const {
    line.Text("event", "progress").Number("position", e.done);
    if (p.phase) line.Text("phase", PhaseName(*p.phase));
    line.Number("done", e.done)
        .Number("total", p.total)
        .Raw("whole", JsonObject().Number("done", p.wholeDone).Number("total", p.wholeTotal).str());
    return true;
  }
  // The whole's count goes out with the next progress line.
  bool operator()(const WholeProgress&) const { return false; }
  bool operator()(const FlashSpan& e) const {
    line.Text("event", "flash").Bool("changing", e.changing);
    return true;
  }
  // A refusal goes out as "failed", as in the record, but a report keeps an event name of its own.
  // The text is sent with all its lines, not cut to the first.
  bool operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kFailed:
      case OperationEnded::Kind::kRefused:
        line.Text("event", "failed").Text("text", EndText(e));
        break;
      case OperationEnded::Kind::kUpdated:
        line.Text("event", "updated");
        break;
      case OperationEnded::Kind::kVerified:
        line.Text("event", "verified");
        break;
      case OperationEnded::Kind::kReported:
        line.Text("event", "report").Text("text", EndText(e));
        break;
    }
    return true;
  }
};

}  // namespace

void UnitProgress::Take(const OperationEvent& event, double now) {
  std::visit(ProgressTaker{*this, now}, event);
}

// The average since the count began, not the speed of the moment: 430080 bytes after 5.04 s give
// about 85333 a second. Counts of steps have no rate, and the check on the elapsed time prevents a
// division by zero.
double UnitProgress::Rate(double now) const {
  const double elapsed = now - countBegunAt;
  if (!CountsBytes() || done <= 0 || elapsed <= 0) return 0;
  return done / elapsed;
}

// An ended unit shows its result whatever its phase was, so the result is tested first, then
// whether the unit has started.
std::string TerminalLine(const UnitProgress& p, double now) {
  std::string line = "unit " + std::to_string(p.unit) + "  ";
  if (p.result != UnitProgress::Result::kRunning) return line + ResultText(p.result, p.failure);
  if (!p.started) return line + "waiting";
  // Three places wide, so that the line keeps still.
  char whole[8];
  // Six characters for any value from 0 to 100 ("100%  "), plus the terminator, fit the buffer of
  // 8.
  std::snprintf(whole, sizeof whole, "%3d%%  ", WholePercent(p));
  line += whole;
  // The steps without a bar; the bar's steps say which they are.
  switch (p.phase.value_or(Phase::kIdentify)) {
    // Also the line of a unit that is busy but has begun no phase yet.
    case Phase::kIdentify:
      return line + "identifying the unit";
    case Phase::kBegin:
      return line + "beginning the update";
    case Phase::kReadVersions:
      return line + "reading the versions";
    case Phase::kFinish:
      return line + "finishing the update";
    case Phase::kReadBack:
      line += "reading back  [";
      break;
    case Phase::kErase:
    case Phase::kWrite:
      line += "stage " + std::to_string(p.stage) + "/" + std::to_string(p.stages) + "  [";
      break;
  }
  // 430080 * 20 / 1048576 gives 8, so 8 '#' and 12 '-'. The clamps below keep both lengths from
  // going negative, which as size_t would ask for an enormous string, should `done` pass the
  // total.
  const int filled = p.total > 0 ? p.done * kBarWidth / p.total : 0;
  line += std::string(static_cast<size_t>(std::clamp(filled, 0, kBarWidth)), '#');
  line += std::string(static_cast<size_t>(kBarWidth - std::clamp(filled, 0, kBarWidth)), '-');
  line += "]  ";
  return line + (p.CountsBytes() ? ByteProgress(p, now, true) : p.status);
}

// `before` must be a copy taken ahead of Take and `after` the record following it: the difference
// between them tells whether a status or a tenth is new.
std::optional<std::string> PlainLine(const UnitProgress& before, const UnitProgress& after,
                                     const OperationEvent& event, double now) {
  // The text of the line, after the unit's name; none for an event without a line.
  struct Text {
    const UnitProgress& before;
    const UnitProgress& after;
    double now;

    std::optional<std::string> operator()(const PhaseBegun& e) const {
      // The plan's steps have their stage lines, and the begin and the finish say nothing
      // the lines around them do not.
      switch (e.phase) {
        case Phase::kIdentify:
          return "identifying the unit";
        case Phase::kReadBack:
          return "reading back";
        case Phase::kReadVersions:
          return "reading the versions";
        case Phase::kBegin:
        case Phase::kErase:
        case Phase::kWrite:
        case Phase::kFinish:
          return std::nullopt;
      }
      return std::nullopt;
    }
    // Reads the stage from the record, which has taken the event already. Stage 0 gets no line.
    std::optional<std::string> operator()(const StageShown&) const {
      if (after.stage == 0) return std::nullopt;
      return "stage " + std::to_string(after.stage) + "/" + std::to_string(after.stages);
    }
    std::optional<std::string> operator()(const StatusShown&) const {
      // The per-block status repeats what the byte lines say.
      if (after.status.empty() || after.status == before.status || after.CountsBytes())
        return std::nullopt;
      return after.status;
    }
    std::optional<std::string> operator()(const ProgressMade&) const {
      if (!after.CountsBytes() || after.total <= 0) return std::nullopt;
      // From 104448 to 106496 of 1048576 bytes the tenth goes from 0 to 1 and a line is due. A
      // jump over several tenths gives a single line, and a position within the first tenth gives
      // none.
      const int tenthBefore = before.done * 10 / after.total;
      const int tenthAfter = after.done * 10 / after.total;
      if (tenthAfter == tenthBefore || tenthAfter == 0) return std::nullopt;
      return ByteProgress(after, now, false) + "; " + std::to_string(WholePercent(after)) +
             "% in all";
    }
    std::optional<std::string> operator()(const FlashSpan& e) const {
      // The start is announced; the end of the change passes without a line.
      if (!e.changing) return std::nullopt;
      return "the flash is being changed; do not disconnect the unit";
    }
    std::optional<std::string> operator()(const OperationEnded&) const {
      return ResultText(after.result, after.failure);
    }
    // Counts and busy say nothing a line would: the lines follow what is done.
    std::optional<std::string> operator()(const ProgressBegun&) const { return std::nullopt; }
    std::optional<std::string> operator()(const WholeProgress&) const { return std::nullopt; }
    std::optional<std::string> operator()(const Busy&) const { return std::nullopt; }
  };
  const std::optional<std::string> text = std::visit(Text{before, after, now}, event);
  if (!text) return std::nullopt;
  return "unit " + std::to_string(after.unit) + ": " + TerminalText(*text, true);
}

std::optional<std::string> JsonEventLine(const UnitProgress& p, double now,
                                         const OperationEvent& event) {
  JsonObject line;
  // Seconds to whole milliseconds, rounded: 1.234 becomes 1234.
  line.Number("unit", p.unit).Number("time_ms", std::llround(now * 1000));
  // When the visitor declines the event, the line begun above is dropped with its unit and time.
  if (!std::visit(JsonEvent{line, p}, event)) return std::nullopt;
  return line.Line();
}

// Works in two passes, since the column widths are known only once every cell is built.
std::string SummaryTable(const std::vector<UnitSummary>& rows) {
  const std::string headings[] = {"unit", "result", "MAIN before", "MAIN written", "time"};
  std::vector<std::vector<std::string>> cells;
  cells.emplace_back(std::begin(headings), std::end(headings));
  for (const UnitSummary& r : rows)
    // A box's text has several lines; the table shows its first.
    cells.push_back({std::to_string(r.unit), TerminalText(ResultText(r.result, r.failure)),
                     r.mainBefore.empty() ? "-" : Printable(r.mainBefore),
                     r.mainWritten.empty() ? "-" : Printable(r.mainWritten),
                     Format("%.1f s", r.seconds)});
  // One width per heading, so a row must not have more cells than there are headings: a new column
  // needs both. Widths count bytes, as size() does.
  std::vector<size_t> widths(std::size(headings), 0);
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The heading row is measured too, so the subtraction cannot go below zero. In a column 8
      // wide, "updated" gets 8 - 7 + 2 = 3 spaces. The last column is not padded, which leaves no
      // trailing spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

// Unlike the table, passes on the whole failure text and the unprocessed version strings.
std::string SummaryJson(const std::vector<UnitSummary>& rows) {
  std::vector<std::string> units;
  for (const UnitSummary& r : rows) {
    const char* result = r.result == UnitProgress::Result::kUpdated    ? "updated"
                         : r.result == UnitProgress::Result::kVerified ? "verified"
                         : r.result == UnitProgress::Result::kAborted  ? "aborted"
                         : r.result == UnitProgress::Result::kFailed   ? "failed"
                                                                       : "running";
    units.push_back(JsonObject()
                        .Number("unit", r.unit)
                        .Text("result", result)
                        .TextOrNull("failure", r.failure)
                        .TextOrNull("main_before", r.mainBefore)
                        .TextOrNull("main_written", r.mainWritten)
                        .Raw("seconds", Format("%.3f", r.seconds))
                        .str());
  }
  return JsonObject().Text("event", "summary").Raw("units", JsonArray(units)).Line();
}

// A unit's place in `units` is its slot in later calls, so the order must match that of whatever
// reports the events. The records are not added to or removed after this.
UpdateConsole::UpdateConsole(Mode mode, FILE* out, const std::vector<int>& units,
                             std::function<double()> now)
    : mode_(mode), out_(out), now_(std::move(now)) {
  for (const int unit : units) {
    UnitProgress p;
    p.unit = unit;
    units_.push_back(p);
  }
}

// The clock is read under the lock, so the times of the written lines follow the order in which
// they are written. An event for an unknown slot is dropped.
void UpdateConsole::OnUnitEvent(size_t slot, const OperationEvent& event) {
  std::lock_guard lock(mutex_);
  if (slot >= units_.size()) return;
  const double now = now_();
  // Copied before Take overwrites the record; PlainLine compares the two.
  const UnitProgress before = units_[slot];
  units_[slot].Take(event, now);
  if (mode_ == Mode::kJson) {
    // fputs adds no newline, so the JSON line has to bring its own, while the plain line below
    // gets one from its format.
    if (auto line = JsonEventLine(units_[slot], now, event)) std::fputs(line->c_str(), out_);
  } else if (mode_ == Mode::kLines) {
    if (auto line = PlainLine(before, units_[slot], event, now))
      std::fprintf(out_, "%s\n", line->c_str());
  }
  // Flushed per event so that a reader at the end of a pipe gets the line at once.
  std::fflush(out_);
}

// Writes to the same stream in every mode, JSON included; the command-line program therefore sends
// its Ctrl-C warning to stderr in that mode.
void UpdateConsole::Say(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kTerminal && drawn_ > 0) {
    // Back to the first unit line and clear below it; the unit lines follow the text.
    std::fprintf(out_, "\x1b[%zuA\r\x1b[J", drawn_);
    // The old lines are gone, so DrawLocked must not move up again: it would overwrite the text
    // just printed.
    drawn_ = 0;
  }
  std::fprintf(out_, "%s\n", TerminalText(line, true).c_str());
  if (mode_ == Mode::kTerminal) DrawLocked();
  std::fflush(out_);
}

// Does nothing outside terminal mode, so a polling loop can call it without checking the mode.
void UpdateConsole::Redraw() {
  std::lock_guard lock(mutex_);
  if (mode_ != Mode::kTerminal) return;
  DrawLocked();
  std::fflush(out_);
}

// Takes no lock itself: Redraw locks the mutex, which is not recursive.
void UpdateConsole::Finish() { Redraw(); }

// The caller must hold mutex_.
void UpdateConsole::DrawLocked() {
  // Skipped when nothing is drawn, because terminals treat a move of 0 rows as a move of 1.
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);
  // One reading for all units, so that their rates and times left refer to the same moment.
  const double now = now_();
  for (const UnitProgress& p : units_)
    std::fprintf(out_, "\r\x1b[K%s\n", TerminalText(TerminalLine(p, now)).c_str());
  // Each line ended in a newline, so the cursor now stands that many rows below the first one.
  // This holds while a unit's line takes one row of the screen.
  drawn_ = units_.size();
}

// Returns a copy made under the lock, which later events do not change. An unknown slot gives a
// default record, with unit 0.
UnitProgress UpdateConsole::Progress(size_t slot) const {
  std::lock_guard lock(mutex_);
  return slot < units_.size() ? units_[slot] : UnitProgress{};
}

}  // namespace wqj5
