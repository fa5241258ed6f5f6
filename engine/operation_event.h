// What an operation reports while it runs, in the order it happens: that it is busy, the step
// it is at, the plan's stage, the status line, the progress and what it counts, the span in which
// the flash is being changed, how the operation ended, and that it is busy no more. The events say
// what happens to the device, as data and never in words: each window maps them onto its controls
// and words them, as the command line and the page do; tests read them as short lines ("stage
// 1/2").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/midi/midi_transport.h"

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
// The status line: cleared, the erase under way, or the block at `offset` of `total` bytes
// going out.
struct StatusShown {
  enum class Status { kClear, kErasing, kSending };
  Status status = Status::kClear;
  int offset = 0;
  int total = 0;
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
// The whole operation as one count that only rises: `done` of `total`, the steps weighted by
// how long they take (identify, begin, erase, write, read back, finish), each count's share by
// its row's size. Reported before the event that moves it; the count's own events keep their
// ranges.
struct WholeProgress {
  int done;
  int total;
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

// The requests an operation makes of the unit, which its failures are met at.
enum class Request { kIdentity, kBegin, kErase, kBlock, kFinish, kRead };
// "identity", "begin", "erase", "block", "finish", "read".
const char* RequestName(Request request);

// Why an operation failed.
enum class Reason {
  kNone,
  kNoReply,         // the unit did not answer the request in time
  kPortGone,        // a port of the unit left the system meanwhile (a pulled cable)
  kNotSent,         // the MIDI service did not take the request; why in `serviceError`
  kNotUpdateMode,   // the unit is not in its update mode
  kUnitStatus,      // the unit answered with a status other than OK: `unitStatus`
  kWrongDevice,     // the replies are not a WQJ-5's (its model, or its reads' bytes)
  kImageShort,      // the image is shorter than the plan's row (the set's checks exclude it)
  kVerifyMismatch,  // the read-back found a block of the flash unequal to the image: `block`
};
// "no_reply", "port_gone", "not_sent", "not_update_mode", "unit_status", "wrong_device",
// "image_short", "verify_mismatch"; "" for kNone.
const char* ReasonName(Reason failure);

// Why an operation did not start; nothing was sent for it.
enum class Refusal {
  kNone,
  kBusy,               // another operation of this controller runs
  kPortUnavailable,    // the `port` could not be opened (`serviceError` says why, if known)
  kPortHeldElsewhere,  // the `port` could not be opened: another program holds it
  kImagesUnusable,     // the images cannot be read, or fail their checks: `images`
  kStandInImages,      // the images are stand-ins, which are written only when allowed: `images`
  kUnitInUse,          // another updater is talking to copy `unit`'s unit
  kPortCutsMessages,   // the out port passes only the first `longest` bytes of a message
};
// "busy", "port_unavailable", "port_held_elsewhere", "images_unusable", "stand_in_images",
// "unit_in_use", "port_cuts_messages"; "" for kNone.
const char* RefusalName(Refusal refusal);

// A block of an image the plan writes: its flash address, and its number of all.
struct BlockAt {
  uint32_t address = 0;
  uint32_t number = 0;  // from 1
  uint32_t of = 0;
};

// Why the images of an update may not be written, and where they were looked for.
struct ImageRefusal {
  bool standIns = false;
  std::string problems;       // the images' faults, one a line (unusable images)
  std::string folder;         // the folder the images were read from; empty: the built-in ones
  std::string installFolder;  // where real images go
  std::string installHint;    // the build's own hint where they come from, if it has one
};

// The last event of an operation that was not aborted (an aborted one ends without a word): how
// it ended, and for a failure or a refusal, why, as data; each program words it.
struct OperationEnded {
  enum class Kind {
    kUpdated,   // the device took the whole plan and its finish request
    kReported,  // the version check's lines, in `versions`
    kFailed,    // for `failure`, at `request`, in `phase`
    kVerified,  // the read-back found the device's flash equal to every image the plan writes
    kRefused,   // the operation did not start, for `refusal`; nothing was sent
  };
  // Which of a pair of ports.
  enum class Port { kIn, kOut };

  Kind kind = Kind::kUpdated;
  // A failure.
  Phase phase = Phase::kIdentify;
  Request request = Request::kIdentity;
  Reason failure = Reason::kNone;
  int unitStatus = 0;
  std::optional<BlockAt> block;
  // A failure's or a refusal's: why the service did not take a request or open a port.
  platform::MidiError serviceError = platform::MidiError::kNone;
  // A refusal.
  Refusal refusal = Refusal::kNone;
  Port port = Port::kOut;
  int unit = 0;
  size_t longest = 0;
  std::string cutBecause;  // the service's reason for the cut ("PipeWire's MIDI bridge …")
  ImageRefusal images;
  // A report.
  std::vector<VersionRow> versions;

  static OperationEnded Updated() { return {}; }
  static OperationEnded Verified() {
    OperationEnded e;
    e.kind = Kind::kVerified;
    return e;
  }
  static OperationEnded Reported(std::vector<VersionRow> rows) {
    OperationEnded e;
    e.kind = Kind::kReported;
    e.versions = std::move(rows);
    return e;
  }
  static OperationEnded Failed(Request request, Reason failure) {
    OperationEnded e;
    e.kind = Kind::kFailed;
    e.request = request;
    e.failure = failure;
    return e;
  }
  static OperationEnded Refused(Refusal why) {
    OperationEnded e;
    e.kind = Kind::kRefused;
    e.refusal = why;
    return e;
  }
  // The unit did not answer who it is: the failure that marks a silent unit.
  bool silent() const {
    return kind == Kind::kFailed && request == Request::kIdentity &&
           (failure == Reason::kNoReply || failure == Reason::kPortGone);
  }
};

using OperationEvent = std::variant<Busy, PhaseBegun, StageShown, StatusShown, ProgressBegun,
                                    ProgressMade, WholeProgress, FlashSpan, OperationEnded>;

// Whoever shows an operation: a window, the command line, a test. Hears every event, in order,
// on the thread that reports it.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  virtual void OnEvent(const OperationEvent& event) = 0;
};

// One line for logs and tests, without the programs' words: "busy update", "phase erase",
// "stage 1/2", "status erasing", "status sending 2048/1048576", "status clear", "progress 0..10
// steps", "progress 1", "whole 412/1000", "flash changing", "flash unchanged", "updated", "failed
// write: no_reply to block 3 of 512", "refused unit_in_use", "report MAIN 1.30 -> 1.10, …", "busy
// no more".
std::string Describe(const OperationEvent& event);

}  // namespace wqj5
