// What an operation reports while it runs, in the order it happens: the stage, the status line,
// the progress, the span in which the flash is being changed, and how the operation ended. The
// window renders each event on its controls; tests read them as short lines ("stage 1/2").
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace wqj5 {

// The plan's stage in hand: 0 before the first, then 1 to `stages`.
struct StageShown {
  int stage;
  int stages;
};
// The status line; empty clears it.
struct StatusShown {
  std::string text;
};
struct ProgressRangeSet {
  int lower;
  int upper;
};
struct ProgressShown {
  int position;
};
// The stage, status and progress go back to blank.
struct DisplayCleared {};
// From the first erase until the update ends, the device holds no complete image.
struct FlashSpan {
  bool changing;
};
// One line of the version report: a component's stamp on the device ("Erased" when its region
// is), and the stamp of the image an update would write to it (empty when it writes none).
struct VersionRow {
  std::string component;  // "BOOT", "UPDATER", "MAIN", "DSP", "CPLD"
  std::string device;
  std::string offered;
};

// The last event of an operation that was not aborted (an aborted one ends without a word).
struct OperationEnded {
  enum class Kind {
    kUpdated,   // the device took the whole plan and its finish request
    kReported,  // the version check's report, in `text`, and its lines in `versions`
    kFailed,    // the string-table text `stringId`; `clearDisplay` blanks the display after it;
                // `text`, when not empty, says where (the first block that read back wrong)
    kVerified,  // the read-back found the device's flash equal to every image the plan writes
  };
  Kind kind = Kind::kUpdated;
  int stringId = 0;
  bool clearDisplay = false;
  std::string text;
  std::vector<VersionRow> versions;

  static OperationEnded Updated() { return {}; }
  static OperationEnded Reported(std::string report, std::vector<VersionRow> rows) {
    return {Kind::kReported, 0, false, std::move(report), std::move(rows)};
  }
  static OperationEnded Failed(int stringId, bool clearDisplay, std::string where = {}) {
    return {Kind::kFailed, stringId, clearDisplay, std::move(where), {}};
  }
  static OperationEnded Verified() { return {Kind::kVerified, 0, false, {}, {}}; }
};

using OperationEvent = std::variant<StageShown, StatusShown, ProgressRangeSet, ProgressShown,
                                    DisplayCleared, FlashSpan, OperationEnded>;

// One line for logs and tests: "stage 1/2", "status Erasing Flash memory.", "progress 0..10",
// "progress 1", "display cleared", "flash changing", "flash unchanged", "updated",
// "failed Time out error occurred (1).", "failed ... (display cleared)", "report <text>".
std::string Describe(const OperationEvent& event);

}  // namespace wqj5
