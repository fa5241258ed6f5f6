// The two operations of the updater, a firmware update and a version check: the button handlers
// that start them on the window's thread and the workers that run them against the device.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/exchange_state.h"
#include "engine/firmware_catalog.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"
#include "engine/updater_window.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/clock.h"
#include "platform/named_marker.h"
#include "platform/trace_log.h"

namespace wqj5 {

// Time-outs and bounds of the exchanges, in the program's milliseconds.
struct Timing {
  static constexpr std::chrono::milliseconds kIdentityWait{10000};
  static constexpr int kIdentityAttempts = 3;
  static constexpr std::chrono::milliseconds kIdentityPause{500};
  static constexpr std::chrono::milliseconds kBeginWait{30000};
  static constexpr std::chrono::milliseconds kPlanPause{500};
  static constexpr std::chrono::milliseconds kEraseWait{30000};
  // A bad reply to an erase ends it when more than this many came before it in the pass.
  static constexpr int kEraseBadReplyBound = 5;
  static constexpr std::chrono::milliseconds kBlockWait{1000};
  // A failed block ends the transfer when more than this many failures came before it.
  static constexpr int kBlockFailureBound = 30;
  static constexpr std::chrono::milliseconds kRetryPause{100};
  static constexpr std::chrono::milliseconds kFinishWait{30000};
  static constexpr std::chrono::milliseconds kReadWait{30000};
  // Longest time a request waits for the dispatcher to finish the messages that arrived before
  // it; only a device flooding the port makes it last.
  static constexpr std::chrono::milliseconds kSettleLimit{100};
  static constexpr int32_t kBlockSize = 2048;
  static constexpr uint32_t kEraseTailSize = 4096;
  // The longest read the device answers: a read-back asks for this much at a time.
  static constexpr uint32_t kReadBackSize = 4096;
  // A read-back's read is asked this many times before its time-out ends the read-back.
  static constexpr int kReadBackAttempts = 3;
};

// Why the images of an update may not be written: the text of the box, and its icon.
struct ImageRefusal {
  std::string text;
  BoxIcon icon = BoxIcon::kError;
};
// Reads and checks the images that an update writes. Nothing, with `refusal` set, when they
// cannot be used or are stand-ins that may not be written; the refusal then says where to put
// real ones, or to `folderHint`.
std::shared_ptr<const FirmwareSet> LoadImagesToWrite(
    const FirmwareSource& source, UpdatePlan plan, ImageRefusal& refusal,
    const std::string& folderHint = "start wqj5-updater with --firmware FOLDER");

class UpdateController {
 public:
  UpdateController(UpdaterWindow& window, CMidiOutPort& out, CMidiInPort& in, MessageSender& sender,
                   ExchangeState& state, ReadBuffer& readBuffer,
                   const platform::Clock& clock = platform::Clock::Real(),
                   FirmwareSource images = FirmwareSource(), UpdatePlan plan = kUpdatePlan);
  // Waits for a running worker; the owner aborts first when the window closes.
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // Button handlers, on the window's thread.
  void OnExecute();
  void OnVersionCheck();
  // Reads back every region the plan writes and compares it with its image; ends with
  // OperationEnded::Verified, or fails with "Transfer error occurred." naming the first block
  // that differs. Writes nothing. For the command line; the window has no such button.
  void OnVerify();
  // Whether an update reads its regions back after the last block and before its finish: blocks
  // that read back still erased (lost on the way) are written once more, and any block that then
  // differs fails the update with "Transfer error occurred.". Off, as the window has it.
  void SetReadBackBeforeFinish(bool on) { readBackBeforeFinish_ = on; }

  // The window is closing: stops the dispatcher's loop, closes both ports and wakes the worker,
  // which then ends without showing or changing anything. Every later wait and sleep of the
  // worker returns at once.
  void Abort();
  // Waits until the workers have ended: the current one and earlier ones that were still making
  // their last window calls when the next operation started. Call it where no worker can be
  // waiting for the caller's thread: after Abort, or with a window that needs no thread.
  void WaitForWorker();
  // True from the start of an operation until its worker has returned.
  bool WorkerRunning() const { return workersRunning_.load() != 0; }

  // Traces each answer and each reported event, in lines that begin with `name`. Set before an
  // operation starts; `trace` outlives the controller.
  void SetTrace(platform::TraceLog* trace, std::string name);

  // Every operation holds the lock of unit `unit` (its copy number) for its whole length, so
  // that no other updater, window or wqj5, talks to the unit meanwhile; one that finds it held
  // is refused and sends nothing. 0, as built: no lock. Set before an operation starts.
  void SetUnitLock(int unit) { unit_ = unit; }

  // Called before each pause of the worker, with its nominal length. For tests.
  void SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer);

 private:
  using Images = std::shared_ptr<const FirmwareSet>;

  // What a step of an operation came to: done; aborted (the window is closing, and nothing more
  // reaches it); or failed, with the string-table text of its box and whether the stage and
  // status lines are cleared after the box. Only the two workers show boxes and release the
  // controls, through End.
  struct Outcome {
    enum class Kind { kDone, kAborted, kFailed };
    Kind kind = Kind::kDone;
    int stringId = 0;
    bool clearDisplay = false;

    static Outcome Done() { return {}; }
    static Outcome Aborted() { return {Kind::kAborted, 0, false}; }
    static Outcome Failed(int stringId, bool clearDisplay = false);
    bool done() const { return kind == Kind::kDone; }
  };
  // Ends an operation that did not succeed: its report (the box, the display), the controls.
  void End(const Outcome& outcome);

  // Update.
  void UpdateWorker(const FirmwareSet& images);
  Outcome IdentifyDevice();
  Outcome BeginUpdate();
  Outcome RunUpdatePlan(const FirmwareSet& images);
  Outcome EraseFlash(uint32_t address, uint32_t size);
  Outcome TransferImage(const ImageView& image, uint32_t address, uint32_t size);
  Outcome FinishUpdate();
  // Read-back.
  void VerifyWorker(const FirmwareSet& images);
  // Reads [address, address + size) into `out` in reads of kReadBackSize.
  Outcome ReadBack(uint32_t address, uint32_t size, std::vector<uint8_t>& out);
  // Compares every write row's region with its image; with `rewriteErased`, blocks that read
  // back erased are written once more and read again. `where` names the first block that
  // differs.
  Outcome CompareWritten(const FirmwareSet& images, bool rewriteErased, std::string& where);
  // Sends one block and waits for its acknowledgement, as the transfer does.
  Outcome WriteBlockOnce(const ImageView& image, uint32_t address, uint32_t offset, int32_t size);
  // Reads the images that an update writes; nothing (after saying why in a box) when they
  // cannot be used or are stand-ins that may not be written.
  Images ImagesToWrite();
  // What the update and the read-back do first: refuse while busy, read and check the images,
  // open the ports and lock the controls; then runs `worker` on them.
  void StartWithImages(std::function<void(const FirmwareSet&)> worker);
  // Version check. `offer` is the set whose versions the report offers; none offers nothing.
  void VersionCheckWorker(const Images& offer);
  Outcome ReadDeviceStamp(int index, char (&text)[7]);
  // Fails with "Illegal device connected." when a read reply came that no read asked for.
  Outcome NoStrayReads();

  // Opens both ports on the lists' selections; false (after saying why) when one cannot open.
  bool OpenPorts();
  // Takes the unit's lock; false (after saying so) when another updater holds it.
  bool ClaimUnit();
  void ReleaseUnit();
  // What both buttons do first: refuse while busy. False when the operation must not start.
  bool NotBusy();
  // Then: open the ports, lock the controls and set busy. False when the operation must not
  // start.
  bool BeginOperation(std::initializer_list<int> controlsToLock);
  void StartWorker(std::function<void()> worker);

  // Starts or ends the span in which the device's flash is being changed; the window hears of
  // each change once. On the update's worker.
  void SetFlashSpan(bool on);

  // Controls shared by both operations.
  void ReleaseControls();
  void SetExecuteEnabled(bool enable);

  // The window, as the worker reaches it: nothing more reaches it once aborted.
  void Enable(int id, bool enable);
  void Report(const OperationEvent& event);

  // One request: which reply it takes, how long it waits, whether it repeats the previous
  // request of its kind, and how its reply is told from late replies to earlier sends.
  struct RequestRules {
    ReplyKind kind;
    std::chrono::milliseconds wait;
    ReplyLedger::Subject subject = ReplyLedger::Subject::kNew;
    ReplyLedger::Match match = ReplyLedger::Match::kInOrder;
  };
  // Sends a request with `send` (which returns 0 when the port took it) and waits for its
  // reply. Before the send, what has arrived is dropped, with `alsoClear`. A request the port
  // does not take is kNotSent at once, without a wait.
  Answer Request(const RequestRules& rules, const std::function<int32_t()>& send,
                 const std::function<void()>& alsoClear = {});
  // Waits for a further reply to the request last sent.
  Answer WaitAgain(ReplyKind kind, std::chrono::milliseconds timeout);
  // Finishes the messages that have already arrived.
  void Settle();
  // Pauses the worker; false when the pause was cut short by an abort.
  bool Pause(std::chrono::milliseconds duration);
  bool aborted() const { return aborted_.load(); }
  void TraceAnswer(ReplyKind kind, const Answer& answer, std::chrono::milliseconds wait);

  UpdaterWindow& window_;
  CMidiOutPort& out_;
  CMidiInPort& in_;
  MessageSender& sender_;
  ExchangeState& state_;
  ReadBuffer& readBuffer_;
  const platform::Clock& clock_;
  FirmwareSource images_;
  UpdatePlan plan_;

  platform::TraceLog* trace_ = nullptr;
  std::string traceName_;
  std::atomic<bool> aborted_{false};
  uint64_t readStraysBefore_ = 0;  // the version check's worker only
  bool flashSpan_ = false;         // the update's worker only
  bool readBackBeforeFinish_ = false;
  std::string failureWhere_;  // the worker's: where the last failure was found
  std::atomic<int> workersRunning_{0};
  int unit_ = 0;
  std::mutex unitMutex_;
  platform::NamedMarker unitLock_;  // held while an operation runs
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  std::function<void(std::chrono::milliseconds)> pauseObserver_;
  std::thread worker_;
  std::vector<std::thread> ending_;  // earlier workers, joined by WaitForWorker
};

}  // namespace wqj5
