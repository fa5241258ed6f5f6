#include "engine/update_controller.h"

#include <cctype>

#include "engine/device_identity.h"
#include "engine/reply_dispatcher.h"
#include "engine/string_table.h"
#include "engine/timing.h"

namespace wqj5 {

std::string UnitInUseText(int unit) {
  return FormatText(
      "The WQJ-5 of copy %d is in use by another updater (a window or wqj5).\n\nWait until it "
      "has finished, then try again. Nothing was sent to the device.",
      unit);
}

std::string PortCutsMessagesText(size_t longest, const std::string& because) {
  std::string why = because;
  if (!why.empty())
    why.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(why.front())));
  return FormatText(
             "The unit's ports pass only the first %d bytes of a message, and the unit's "
             "blocks and replies are longer.",
             static_cast<int>(longest)) +
         " Nothing was written to the device.\n\n" + why + ".";
}

UpdateController::UpdateController(OperationObserver& observer, MidiOutPort& out, MidiInPort& in,
                                   MessageSender& sender, ExchangeState& state,
                                   ReadBuffer& readBuffer, const platform::Clock& clock,
                                   FirmwareSource images, UpdatePlan plan)
    : out_(out),
      in_(in),
      sender_(sender),
      state_(state),
      images_(std::move(images)),
      plan_(plan),
      exchange_(observer, in, out, state, clock),
      blocks_(exchange_, sender),
      sequence_(exchange_, sender, blocks_, plan),
      readBack_(exchange_, sender, readBuffer, blocks_, plan),
      versionCheck_(exchange_, sender, readBuffer, plan),
      workers_(clock) {}

UpdateController::~UpdateController() { WaitForWorker(); }

void UpdateController::Abort() {
  exchange_.Abort();
  AbortExchange(state_, out_, in_);
}

void UpdateController::WaitForWorker() { workers_.WaitForAll(); }

// ---------------------------------------------------------------------------------------------
// The observer, as the worker reaches it.

void UpdateController::SetFlashSpan(bool on) {
  if (flashSpan_ == on) return;
  flashSpan_ = on;
  exchange_.Report(FlashSpan{on});
}

void UpdateController::EndBusy() {
  SetFlashSpan(false);
  exchange_.ReportUntraced(Busy{false, operation_});
  unitLock_.Release();
  state_.busy.store(0);
}

void UpdateController::End(const StepOutcome& outcome) {
  if (outcome.kind != StepOutcome::Kind::kFailed) return;
  // A failure ends the update: closing no longer needs to ask while the box is open.
  SetFlashSpan(false);
  exchange_.Report(
      OperationEnded::Failed(outcome.stringId, outcome.clearDisplay, outcome.where, outcome.cause));
  EndBusy();
}

void UpdateController::Refuse(OperationEnded::Refusal why, int stringId, std::string text) {
  exchange_.ReportUntraced(OperationEnded::Refused(why, stringId, std::move(text)));
}

// ---------------------------------------------------------------------------------------------
// Starting an operation, on the window's thread.

bool UpdateController::OpenPorts(const PortChoice& ports) {
  // A port is opened by the key that discovery saw, and only while it still carries the name
  // that the list shows: a port list that changed since (a device plugged in or out) must not
  // send the update to another port.
  const auto found = [](const std::string& key, const std::string& name, const auto& port) {
    return !key.empty() && port.NameOfKey(key) == name;
  };
  // A port another program holds is said so, beside the port's own text.
  const auto refuse = [this](int stringId, platform::MidiError error) {
    if (error == platform::MidiError::kPortInUse)
      Refuse(OperationEnded::Refusal::kPortHeldElsewhere, stringId,
             LoadString(stringId) + "\n\n" + PortHeldElsewhereText());
    else if (error == platform::MidiError::kHeldByEarlierSend)
      Refuse(OperationEnded::Refusal::kPortUnavailable, stringId,
             LoadString(stringId) + "\n\n" + HeldByEarlierSendText());
    else
      Refuse(OperationEnded::Refusal::kPortUnavailable, stringId, LoadString(stringId));
  };
  out_.Close();
  if (!found(ports.outKey, ports.outName, out_)) {
    refuse(IDS_CANT_OPEN_OUT, platform::MidiError::kNoSuchPort);
    return false;
  }
  if (!PortSucceeded(out_.OpenKey(ports.outKey))) {
    refuse(IDS_CANT_OPEN_OUT, out_.lastError());
    return false;
  }
  in_.Close();
  const bool inFound = found(ports.inKey, ports.inName, in_);
  in_.setDeviceKey(inFound ? ports.inKey : std::string());
  if (!inFound) {
    refuse(IDS_CANT_OPEN_IN, platform::MidiError::kNoSuchPort);
    return false;
  }
  if (!PortSucceeded(in_.StartReceiving())) {
    refuse(IDS_CANT_OPEN_IN, in_.lastError());
    return false;
  }
  return true;
}

void UpdateController::StartWorker(std::function<void()> worker) {
  // The last operation has released the controls, but its thread may still be making its last
  // window calls, which need the window's thread: it is not waited for here, only later.
  workers_.Start([this, worker = std::move(worker)] {
    // Replies still owed to an earlier operation are not waited for: they may never come, and
    // a wait for them would hold this one up without a word.
    state_.replies.BeginOperation();
    worker();
    // An aborted operation is never busy-off; its lock goes here.
    if (exchange_.aborted()) unitLock_.Release();
  });
}

bool UpdateController::NotBusy() {
  if (exchange_.aborted()) return false;
  if (state_.busy.load() == 1) {
    Refuse(OperationEnded::Refusal::kBusy, IDS_IN_PROGRESS, LoadString(IDS_IN_PROGRESS));
    return false;
  }
  return true;
}

bool UpdateController::ClaimUnit() {
  if (unitLock_.Claim()) return true;
  Refuse(OperationEnded::Refusal::kUnitInUse, 0, UnitInUseText(unitLock_.unit()));
  return false;
}

bool UpdateController::PortsCarryBlocks(const PortChoice& ports) {
  const size_t needed = static_cast<size_t>(WriteBlockLength(Timing::kBlockSize));
  for (const platform::MidiPort& port : out_.Ports()) {
    if (port.key != ports.outKey || port.longestMessage == 0 || port.longestMessage >= needed)
      continue;
    Refuse(OperationEnded::Refusal::kPortCutsMessages, 0,
           PortCutsMessagesText(port.longestMessage, port.cutBecause));
    return false;
  }
  return true;
}

bool UpdateController::BeginOperation(const PortChoice& ports, OperationKind operation) {
  if (operation != OperationKind::kVersionCheck && !PortsCarryBlocks(ports)) return false;
  if (!ClaimUnit()) return false;
  if (!OpenPorts(ports)) {
    unitLock_.Release();
    return false;
  }
  operation_ = operation;
  exchange_.ReportUntraced(Busy{true, operation});
  state_.busy.store(1);
  return true;
}

UpdateController::Images UpdateController::ImagesToWrite() {
  auto images = LoadImagesToWrite(images_, plan_);
  if (images) return images.value();
  const ImageRefusal& refusal = images.error();
  Refuse(refusal.standIns ? OperationEnded::Refusal::kStandInImages
                          : OperationEnded::Refusal::kImagesUnusable,
         0, refusal.text);
  return nullptr;
}

void UpdateController::StartUpdate(const PortChoice& ports) {
  StartWithImages(ports, OperationKind::kUpdate,
                  [this](const FirmwareSet& images) { UpdateWorker(images); });
}

void UpdateController::StartVerify(const PortChoice& ports) {
  StartWithImages(ports, OperationKind::kVerify,
                  [this](const FirmwareSet& images) { VerifyWorker(images); });
}

void UpdateController::StartWithImages(const PortChoice& ports, OperationKind operation,
                                       std::function<void(const FirmwareSet&)> worker) {
  if (!NotBusy()) return;
  // The images are read and checked before any message goes out.
  Images images = ImagesToWrite();
  if (!images) return;
  if (!BeginOperation(ports, operation)) return;
  StartWorker([worker = std::move(worker), images] { worker(*images); });
}

void UpdateController::StartVersionCheck(const PortChoice& ports) {
  if (!NotBusy()) return;
  // The report offers the versions of images that an update would write; images that cannot
  // be used, or stand-ins that may not be written, offer nothing.
  auto loaded = images_.Load(plan_);
  Images offer = loaded ? loaded.value() : nullptr;
  if (offer && offer->WritesStandIn(plan_) && !images_.standInsAllowed()) offer = nullptr;
  if (!BeginOperation(ports, OperationKind::kVersionCheck)) return;
  StartWorker([this, offer] { VersionCheckWorker(offer); });
}

// ---------------------------------------------------------------------------------------------
// The workers.

void UpdateController::UpdateWorker(const FirmwareSet& images) {
  const int stages = static_cast<int>(plan_.size());
  exchange_.Report(StageShown{0, stages});
  StepOutcome outcome = IdentifyDevice(exchange_, sender_);
  if (outcome.done()) {
    exchange_.Report(PhaseBegun{Phase::kBegin});
    outcome = sequence_.Begin();
  }
  if (outcome.done() && !exchange_.Pause(Timing::kPlanPause)) outcome = StepOutcome::Aborted();
  if (outcome.done()) outcome = sequence_.RunPlan(images, [this] { SetFlashSpan(true); });
  if (outcome.done() && readBackBeforeFinish_) {
    exchange_.Report(PhaseBegun{Phase::kReadBack});
    outcome = readBack_.CompareWritten(images, true, StrayReads(state_.replies));
  }
  if (outcome.done()) {
    exchange_.Report(PhaseBegun{Phase::kFinish});
    outcome = sequence_.Finish();
  }
  if (!outcome.done()) {
    End(outcome);
    return;
  }
  // The finish is acknowledged: the flash is no longer being changed once the window says the
  // update completed, so closing it then need not ask.
  SetFlashSpan(false);
  exchange_.Report(OperationEnded::Updated());
  EndBusy();
}

void UpdateController::VerifyWorker(const FirmwareSet& images) {
  const StrayReads strays(state_.replies);
  StepOutcome outcome = IdentifyDevice(exchange_, sender_);
  if (outcome.done()) {
    exchange_.Report(PhaseBegun{Phase::kReadBack});
    outcome = readBack_.CompareWritten(images, false, strays);
  }
  if (!outcome.done()) {
    End(outcome);
    return;
  }
  if (exchange_.aborted()) return;
  exchange_.Report(OperationEnded::Verified());
  EndBusy();
}

void UpdateController::VersionCheckWorker(const Images& offer) {
  const StrayReads strays(state_.replies);
  const StepOutcome identified = IdentifyDevice(exchange_, sender_, versionCheckAttempts_);
  if (!identified.done()) {
    End(identified);
    return;
  }
  exchange_.Report(PhaseBegun{Phase::kReadVersions});
  const auto rows = versionCheck_.ReadStamps(offer.get(), strays);
  if (!rows) {
    End(rows.error());
    return;
  }
  if (exchange_.aborted()) return;
  exchange_.Report(OperationEnded::Reported(VersionReportText(rows.value()), rows.value()));
  EndBusy();
}

}  // namespace wqj5
