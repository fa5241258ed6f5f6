// What an operation reports while it runs, in the order it happens: that it is busy, the step
// it is at, the plan's stage, the status line, the progress and what it counts, the span in which
// the flash is being changed, how the operation ended, and that it is busy no more. The events say
// what happens to the device, not what a window shows: each window maps them onto its controls, the
// command line and the page read them as they are; tests read them as short lines ("stage 1/2").
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace wqj5 {

// The steps an operation goes through, each begun once in this order (an update: identify,
// begin, then erase or write for each row of its plan, read back when asked to, finish; a
// read-back: identify, read back; a version check: identify, read versions).
enum class Phase { kIdentify, kBegin, kErase, kWrite, kReadBack, kFinish, kReadVersions };
// "identify", "begin", "erase", "write", "read_back", "finish", "read_versions".
const char* PhaseName(Phase phase);
struct PhaseBegun {
  Phase phase;
};

// The plan's stage in hand: 0 before the first, then 1 to `stages`.
struct StageShown {
  int stage;
  int stages;
};
// The status line; empty clears it.
struct StatusShown {
  std::string text;
};
// What a progress counts.
enum class ProgressUnit {
  kSteps,  // steps of requests that carry no data (the erase: 1 of 10 once asked, 10 when done)
  kBytes,  // bytes of an image written or read back
};
// A count begins: 0 of `total` `unit`s done.
struct ProgressBegun {
  ProgressUnit unit;
  int total;
};
// `done` of the count begun last.
struct ProgressMade {
  int done;
};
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

// The operations a unit can be asked for.
enum class OperationKind { kUpdate, kVerify, kVersionCheck };
// An operation starts talking to the unit (its ports are open), or, after its last event, is
// done with it. An operation that is refused, or aborted, is never busy-off.
struct Busy {
  bool on;
  OperationKind operation;
};

// The last event of an operation that was not aborted (an aborted one ends without a word).
// `text` is what the user is told, already formatted; `stringId` the string-table entry it comes
// from, where there is one.
struct OperationEnded {
  enum class Kind {
    kUpdated,   // the device took the whole plan and its finish request
    kReported,  // the version check's report, in `text`, and its lines in `versions`
    kFailed,    // `clearDisplay` blanks the display after the text; `text` ends with where the
                // failure was found when that is known (the first block that read back wrong)
    kVerified,  // the read-back found the device's flash equal to every image the plan writes
    kRefused,   // the operation did not start, for `refusal`; nothing was sent
  };
  // Why an operation did not start.
  enum class Refusal {
    kNone,
    kBusy,               // another operation of this window runs
    kPortUnavailable,    // a port could not be opened
    kPortHeldElsewhere,  // a port could not be opened: another program holds it
    kImagesUnusable,     // the images cannot be read, or fail their checks
    kStandInImages,      // the images are stand-ins, which are never written to a device
    kUnitInUse,          // another updater is talking to the unit
    kOlderImage,         // the command line's: the image is older than the unit's MAIN
    kPortCutsMessages,   // a port passes only the first bytes of the unit's long messages
  };
  Kind kind = Kind::kUpdated;
  int stringId = 0;
  bool clearDisplay = false;
  std::string text;
  std::vector<VersionRow> versions;
  Refusal refusal = Refusal::kNone;

  static OperationEnded Updated();
  static OperationEnded Reported(std::string report, std::vector<VersionRow> rows) {
    return {Kind::kReported, 0, false, std::move(report), std::move(rows)};
  }
  // The string-table text `stringId`, and `where`, when known, in brackets behind it; then,
  // after a blank line, `cause`: the program's own line on why and what the owner can do.
  static OperationEnded Failed(int stringId, bool clearDisplay, const std::string& where = {},
                               const std::string& cause = {});
  static OperationEnded Verified() { return {Kind::kVerified, 0, false, {}, {}}; }
  // `stringId` is 0 when the text is not the string table's.
  static OperationEnded Refused(Refusal why, int stringId, std::string text) {
    return {Kind::kRefused, stringId, false, std::move(text), {}, why};
  }
};

using OperationEvent = std::variant<Busy, PhaseBegun, StageShown, StatusShown, ProgressBegun,
                                    ProgressMade, FlashSpan, OperationEnded>;

// Whoever shows an operation: a window, the command line, a test. Hears every event, in order,
// on the thread that reports it.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  virtual void OnEvent(const OperationEvent& event) = 0;
};

// One line for logs and tests: "busy update", "phase erase", "stage 1/2", "status Erasing Flash
// memory.", "progress 0..10 steps", "progress 1", "flash changing", "flash unchanged", "updated",
// "failed Time out error occurred (1).", "failed ... (display cleared)", "report <text>",
// "refused <text>", "busy no more".
std::string Describe(const OperationEvent& event);

}  // namespace wqj5
