/*
 * Checks the text that reports a unit's progress as plain lines, a terminal line and JSON lines,
 * and the summary given for several units. Events go into a UnitProgress through Take, and the
 * formatting functions then read that state together with the time passed to them. The first test
 * carries one state through a whole update, the second builds a new state for each row, and the
 * third needs none, since it formats finished UnitSummary rows. The expected strings are compared
 * whole, so spacing and punctuation count too.
 */
#include "app/cli/update_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/text/operation_words.h"
#include "engine/operation_event.h"

namespace wqj5 {
namespace {

using Result = UnitProgress::Result;

// Plays one update that fails near its middle. The rows form a sequence: each expected text
// depends on the events above it, so moving, adding or removing a row can change what later rows
// must say.
TEST(UpdateConsole, ShowsEachEventInEachForm) {
  struct Step {
    // Seconds, passed both to Take and to the formatters. JSON shows them as whole milliseconds,
    // so 0.1 becomes 100.
    double at;
    OperationEvent event;
    std::string plain;     // the plain line, or empty for none
    std::string terminal;  // the terminal's line after the event
    std::string json;      // the JSON line, without its newline
  };
  // The start shared by every expected JSON line. It fixes the unit at 2, which has to match
  // p.unit below, and stops just before the time's digits.
  const std::string j = R"({"unit": 2, "time_ms": )";
  // Percentages and bar cells round down: 102400 of 1048576 bytes is 9.77%, shown as 9% and as 1
  // of 20 cells. The rate counts from the start of the byte range at 1.0, so at 2.0 it is 102.4
  // kB/s with 946176 bytes left, about 9 s. At 3.0 the WholeProgress row still has 102400 bytes
  // but 2 s elapsed, giving 51.2 kB/s and 0:18; the ProgressMade row at the same time raises it to
  // 262.1 kB/s and 0:02.
  const Step steps[] = {
      {0.0, Busy{true, OperationKind::kUpdate}, "", "unit 2    0%  identifying the unit",
       j + R"(0, "event": "busy", "on": true})"},
      {0.0, WholeProgress{0, 1000}, "", "unit 2    0%  identifying the unit", ""},
      {0.0, StageShown{0, 2}, "", "unit 2    0%  identifying the unit",
       j + R"(0, "event": "stage", "stage": 0, "stages": 2})"},
      {0.0, PhaseBegun{Phase::kIdentify}, "unit 2: identifying the unit",
       "unit 2    0%  identifying the unit", j + R"(0, "event": "phase", "phase": "identify"})"},
      {0.1, WholeProgress{20, 1000}, "", "unit 2    2%  identifying the unit", ""},
      {0.1, PhaseBegun{Phase::kBegin}, "", "unit 2    2%  beginning the update",
       j + R"(100, "event": "phase", "phase": "begin"})"},
      {0.1, StatusShown{StatusShown::Status::kErasing}, "unit 2: Erasing Flash memory.",
       "unit 2    2%  beginning the update",
       j + R"(100, "event": "status", "text": "Erasing Flash memory."})"},
      {0.2, FlashSpan{true}, "unit 2: the flash is being changed; do not disconnect the unit",
       "unit 2    2%  beginning the update", j + R"(200, "event": "flash", "changing": true})"},
      {0.2, StageShown{1, 2}, "unit 2: stage 1/2", "unit 2    2%  beginning the update",
       j + R"(200, "event": "stage", "stage": 1, "stages": 2})"},
      {0.2, WholeProgress{30, 1000}, "", "unit 2    3%  beginning the update", ""},
      {0.2, PhaseBegun{Phase::kErase}, "",
       "unit 2    3%  stage 1/2  [--------------------]  "
       "Erasing Flash memory.",
       j + R"(200, "event": "phase", "phase": "erase"})"},
      {0.3, ProgressBegun{ProgressUnit::kSteps, 10}, "",
       "unit 2    3%  stage 1/2  [--------------------]  "
       "Erasing Flash memory.",
       j + R"(300, "event": "progress_range", "lower": 0, "upper": 10, "counts": "steps"})"},
      {0.4, WholeProgress{90, 1000}, "",
       "unit 2    9%  stage 1/2  [--------------------]  "
       "Erasing Flash memory.",
       ""},
      {0.4, ProgressMade{10}, "",
       "unit 2    9%  stage 1/2  [####################]  "
       "Erasing Flash memory.",
       j + R"(400, "event": "progress", "position": 10, "phase": "erase", "done": 10, )"
           R"("total": 10, "whole": {"done": 90, "total": 1000}})"},
      {1.0, PhaseBegun{Phase::kWrite}, "",
       "unit 2    9%  stage 1/2  [####################]  "
       "Erasing Flash memory.",
       j + R"(1000, "event": "phase", "phase": "write"})"},
      {1.0, ProgressBegun{ProgressUnit::kBytes, 1048576}, "",
       "unit 2    9%  stage 1/2  [--------------------]  0%  0/1048576 bytes",
       j + R"(1000, "event": "progress_range", "lower": 0, "upper": 1048576, "counts": "bytes"})"},
      {1.0, StatusShown{StatusShown::Status::kSending, 0, 1048576}, "",
       "unit 2    9%  stage 1/2  [--------------------]  0%  0/1048576 bytes",
       j + R"(1000, "event": "status", "text": "Data transmit  0 / 1048576 "})"},
      {2.0, WholeProgress{168, 1000}, "",
       "unit 2   16%  stage 1/2  [--------------------]  0%  0/1048576 bytes", ""},
      {2.0, ProgressMade{102400}, "",
       "unit 2   16%  stage 1/2  [#-------------------]  9%  102400/1048576 bytes  102.4 kB/s  "
       "0:09 left",
       j + R"(2000, "event": "progress", "position": 102400, "phase": "write", "done": 102400, )"
           R"("total": 1048576, "whole": {"done": 168, "total": 1000}})"},
      {3.0, WholeProgress{500, 1000}, "",
       "unit 2   50%  stage 1/2  [#-------------------]  9%  102400/1048576 bytes  51.2 kB/s  "
       "0:18 left",
       ""},
      {3.0, ProgressMade{524288},
       "unit 2: 524288/1048576 bytes (50%), 262.1 kB/s, 0:02 left; 50% in all",
       "unit 2   50%  stage 1/2  [##########----------]  50%  524288/1048576 bytes  262.1 kB/s  "
       "0:02 left",
       j + R"(3000, "event": "progress", "position": 524288, "phase": "write", "done": 524288, )"
           R"("total": 1048576, "whole": {"done": 500, "total": 1000}})"},
      {4.0, OperationEnded::Failed(Request::kBlock, Reason::kNoReply),
       "unit 2: failed: Time out error(4)", "unit 2  failed: Time out error(4)",
       j + R"j(4000, "event": "failed", "text": "Time out error(4)"})j"},
  };
  UnitProgress p;
  p.unit = 2;
  for (const Step& s : steps) {
    // Copied before Take changes p, because PlainLine is given the state on both sides of the
    // event. Taking the copy later would make the two equal.
    const UnitProgress before = p;
    p.Take(s.event, s.at);
    const auto plain = PlainLine(before, p, s.event, s.at);
    // value_or folds a missing line into an empty one, so this check does not tell the two apart.
    // Describe names the event in a failure message, as the rows have no names.
    EXPECT_EQ(plain.value_or(""), s.plain) << Describe(s.event);
    EXPECT_EQ(TerminalLine(p, s.at), s.terminal) << Describe(s.event);
    // The newline is added only where a line is expected, so a JSON line that lacks its own
    // newline fails, as does any output for a WholeProgress event.
    EXPECT_EQ(JsonEventLine(p, s.at, s.event).value_or(""), s.json.empty() ? "" : s.json + "\n")
        << Describe(s.event);
  }
}

// The terminal's line says the step the unit is at; only the steps that move bytes or the
// plan's stages draw a bar.
TEST(UpdateConsole, TheTerminalLineSaysTheStep) {
  struct Row {
    std::vector<OperationEvent> events;
    std::string terminal;
  };
  // 545 of 1000 shows as 54%, and 50 of 100 bytes fills 10 of the 20 cells. That row has no rate
  // or time left, as no time passes between its events. The last row has been through stage 2/2
  // and a write, yet its finishing line shows neither stage nor bar.
  const Row rows[] = {
      {{}, "unit 1  waiting"},
      {{Busy{true, OperationKind::kVerify}}, "unit 1    0%  identifying the unit"},
      {{Busy{true, OperationKind::kVerify}, PhaseBegun{Phase::kIdentify},
        PhaseBegun{Phase::kReadBack}, ProgressBegun{ProgressUnit::kBytes, 100}, ProgressMade{50},
        WholeProgress{545, 1000}},
       "unit 1   54%  reading back  [##########----------]  50%  50/100 bytes"},
      {{Busy{true, OperationKind::kVersionCheck}, PhaseBegun{Phase::kReadVersions}},
       "unit 1    0%  reading the versions"},
      {{Busy{true, OperationKind::kUpdate}, StageShown{2, 2}, PhaseBegun{Phase::kWrite},
        PhaseBegun{Phase::kFinish}, WholeProgress{1000, 1000}},
       "unit 1  100%  finishing the update"},
  };
  for (const Row& r : rows) {
    // A new state for each row keeps the rows independent, unlike the sequence in the first test.
    UnitProgress p;
    p.unit = 1;
    for (const OperationEvent& e : r.events) p.Take(e, 0);
    EXPECT_EQ(TerminalLine(p, 0), r.terminal);
  }
}

TEST(UpdateConsole, SummarisesEveryUnit) {
  // The rows cover a success, a failure whose text spans several lines, and an abort with no
  // versions. Unit 12 has two digits, to check that the first column stays aligned.
  const std::vector<UnitSummary> rows{
      {1, Result::kUpdated, "", "1.10", "1.20", 6.25},
      {2, Result::kFailed, "The firmware images cannot be used:\n\nmore", "1.11", "", 0},
      {12, Result::kAborted, "", "", "", 3.5},
  };
  // Only the first line of the failure text enters the table, and the result column is as wide as
  // that longest entry plus two spaces. Missing versions show as a dash, and 6.25 s is expected as
  // 6.2.
  EXPECT_EQ(
      SummaryTable(rows),
      "unit  result                                       MAIN before  MAIN written  time\n"
      "1     updated                                      1.10         1.20          6.2 s\n"
      "2     failed: The firmware images cannot be used:  1.11         -             0.0 s\n"
      "12    aborted                                      -            -             3.5 s\n");
  EXPECT_EQ(SummaryJson({rows[1]}),
            R"({"event": "summary", "units": [{"unit": 2, "result": "failed", "failure": )"
            R"("The firmware images cannot be used:\u000A\u000Amore", "main_before": "1.11", )"
            R"("main_written": null, "seconds": 0.000}]})"
            "\n");
}

}  // namespace
}  // namespace wqj5
