// The operations on a unit that the window's buttons and the command line start: a firmware
// update, a read-back and a version check. Each is refused, with a word, while another runs, when a
// port cannot be opened, when the images may not be written or when another updater talks to the
// unit; otherwise it runs on a worker thread, and everything it has to say goes to its observer as
// events, the last of them how it ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/block_sender.h"
#include "engine/exchange.h"
#include "engine/exchange_state.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"
#include "engine/operation_threads.h"
#include "engine/read_back.h"
#include "engine/timing.h"
#include "engine/unit_lock.h"
#include "engine/update_sequence.h"
#include "engine/version_check.h"
#include "engine/whole_progress.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/files/trace_log.h"
#include "platform/threads/clock.h"

namespace wqj5 {

// The two ports an operation talks through: the key by which discovery listed each, and the
// name it was listed under. A port is opened only while its key still carries that name.
struct PortChoice {
  std::string inKey;
  std::string inName;
  std::string outKey;
  std::string outName;
};

class UpdateController {
 public:
  UpdateController(OperationObserver& observer, MidiOutPort& out, MidiInPort& in,
                   MessageSender& sender, ExchangeState& state, ReadBuffer& readBuffer,
                   const platform::Clock& clock = platform::Clock::Real(),
                   FirmwareSource images = FirmwareSource(), UpdatePlan plan = kUpdatePlan);
  // Waits for a running worker; the owner aborts first when the window closes.
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // On the caller's thread (a window's own); the operation then runs on a worker.
  void StartUpdate(const PortChoice& ports);
  void StartVersionCheck(const PortChoice& ports);
  // Reads back every region the plan writes and compares it with its image; ends with
  // OperationEnded::Verified, or fails with "Transfer error occurred." naming the first block
  // that differs. Writes nothing. For the command line; the window has no such button.
  void StartVerify(const PortChoice& ports);
  // Whether an update reads its regions back after the last block and before its finish: blocks
  // that read back still erased (lost on the way) are written once more, and any block that then
  // differs fails the update with "Transfer error occurred.". Off, as the window has it.
  void SetReadBackBeforeFinish(bool on) { readBackBeforeFinish_ = on; }
  // A version check asks a silent device `attempts` identity requests (a listing asks fewer than
  // an operation). Set before the operation starts.
  void SetVersionCheckIdentityAttempts(int attempts) { versionCheckAttempts_ = attempts; }

  // The window is closing: stops the dispatcher's loop, closes both ports and wakes the worker,
  // which then ends without showing or changing anything. Every later wait and sleep of the
  // worker returns at once. A report the worker had begun before the call may still reach the
  // observer while Abort runs or just after (a window's bridge, closed next, drops it); none
  // begins after.
  void Abort();
  // Waits until the workers have ended: the current one and earlier ones that were still making
  // their last window calls when the next operation started. Call it where no worker can be
  // waiting for the caller's thread: after Abort, or with a window that needs no thread.
  void WaitForWorker();
  // True from the start of an operation until its worker has returned.
  bool WorkerRunning() const { return workers_.Running(); }
  // The threads of operations not joined yet: the one running, and ended ones not yet joined
  // (an ended operation's thread is joined when the next one starts).
  size_t WorkerThreads() const { return workers_.Threads(); }

  // Traces each answer and each reported event, in lines that begin with `name`. Set before an
  // operation starts; `trace` outlives the controller.
  void SetTrace(platform::TraceLog* trace, std::string name, EventLine line = &Describe) {
    exchange_.SetTrace(trace, std::move(name), line);
  }

  // Every operation holds the lock of unit `unit` (its copy number) for its whole length, so
  // that no other updater, window or wqj5, talks to the unit meanwhile; one that finds it held
  // is refused and sends nothing. The lock is the named marker `lockName`, which the programs
  // name for themselves. 0, as built: no lock. Set before an operation starts.
  void SetUnitLock(int unit, std::string lockName) { unitLock_.Set(unit, std::move(lockName)); }

  // Called before each pause of the worker, with its nominal length. For tests.
  void SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer) {
    exchange_.SetPauseObserver(std::move(observer));
  }
  // Called as the worker begins to wait for each reply. Set before an operation starts. For tests.
  void SetWaitObserver(std::function<void(ReplyKind)> observer) {
    exchange_.SetWaitObserver(std::move(observer));
  }

 private:
  using Images = std::shared_ptr<const FirmwareSet>;

  // The workers.
  void UpdateWorker(const FirmwareSet& images);
  void VerifyWorker(const FirmwareSet& images);
  void VersionCheckWorker(const Images& offer);
  // Ends an operation that did not succeed: how it ended, then busy no more.
  void End(const StepOutcome& outcome);

  // What the update and the read-back do first: refuse while busy, read and check the images,
  // open the ports and say busy; then runs `worker` on them.
  void StartWithImages(const PortChoice& ports, OperationKind operation,
                       std::function<void(const FirmwareSet&)> worker);
  // Reads the images that an update writes; nothing (after saying why) when they cannot be used
  // or are stand-ins that may not be written.
  Images ImagesToWrite();
  // Opens both ports; false (after saying why) when one cannot open.
  bool OpenPorts(const PortChoice& ports);
  // Takes the unit's lock; false (after saying so) when another updater holds it.
  bool ClaimUnit();
  // What both buttons do first: refuse while busy. False when the operation must not start.
  bool NotBusy();
  // Then: open the ports and say busy. False when the operation must not start.
  bool BeginOperation(const PortChoice& ports, OperationKind operation);
  // An update's blocks and a verify's replies are long: false (after saying why) when the
  // output port passes only the first bytes of a message that long. Asked before the unit is
  // claimed or a port opened.
  bool PortsCarryBlocks(const PortChoice& ports);
  void StartWorker(std::function<void()> worker);
  // An operation that did not start: nothing was sent.
  void Refuse(const OperationEnded& refusal);

  // Starts or ends the span in which the device's flash is being changed; the window hears of
  // each change once. On the update's worker.
  void SetFlashSpan(bool on);
  // Ends an operation after its last event: the flash span, busy no more, the unit's lock let
  // go, and only then the operation let go (a click after that may start the next one).
  void EndBusy();

  MidiOutPort& out_;
  MidiInPort& in_;
  MessageSender& sender_;
  ExchangeState& state_;
  FirmwareSource images_;
  UpdatePlan plan_;

  // Between the exchange and the observer: the whole operation's count.
  WholeProgressObserver whole_;
  Exchange exchange_;
  BlockSender blocks_;
  UpdateSequence sequence_;
  ReadBack readBack_;
  VersionCheck versionCheck_;

  bool flashSpan_ = false;                            // the update's worker only
  OperationKind operation_ = OperationKind::kUpdate;  // the operation running, or the last
  bool readBackBeforeFinish_ = false;
  int versionCheckAttempts_ = Timing::kIdentityAttempts;
  UnitLock unitLock_;  // held while an operation runs
  OperationThreads workers_;
};

}  // namespace wqj5
