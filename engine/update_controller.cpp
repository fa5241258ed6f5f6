#include "engine/update_controller.h"

#include "engine/device_identity.h"
#include "engine/reply_dispatcher.h"
#include "engine/timing.h"

namespace wqj5 {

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
      whole_(observer, plan),
      exchange_(whole_, in, out, state, clock),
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
  OperationEnded failed = OperationEnded::Failed(outcome.request, outcome.failure);
  failed.phase = exchange_.phase();
  failed.unitStatus = outcome.unitStatus;
  failed.serviceError = outcome.serviceError;
  failed.block = outcome.block;
  exchange_.Report(failed);
  EndBusy();
}

void UpdateController::Refuse(const OperationEnded& refusal) { exchange_.ReportUntraced(refusal); }

// ---------------------------------------------------------------------------------------------
// Starting an operation, on the window's thread.

bool UpdateController::OpenPorts(const PortChoice& ports) {
  // A port is opened by the key that discovery saw, and only while it still carries the name
  // that the list shows: a port list that changed since (a device plugged in or out) must not
  // send the update to another port.
  const auto found = [](const std::string& key, const std::string& name, const auto& port) {
    return !key.empty() && port.NameOfKey(key) == name;
  };
  // A port another program holds is said so.
  const auto refuse = [this](OperationEnded::Port port, platform::MidiError error) {
    OperationEnded refusal = OperationEnded::Refused(error == platform::MidiError::kPortInUse
                                                         ? Refusal::kPortHeldElsewhere
                                                         : Refusal::kPortUnavailable);
    refusal.port = port;
    refusal.serviceError = error;
    Refuse(refusal);
  };
  using Port = OperationEnded::Port;
  out_.Close();
  if (!found(ports.outKey, ports.outName, out_)) {
    refuse(Port::kOut, platform::MidiError::kNoSuchPort);
    return false;
  }
  if (!PortSucceeded(out_.OpenKey(ports.outKey))) {
    refuse(Port::kOut, out_.lastError());
    return false;
  }
  in_.Close();
  const bool inFound = found(ports.inKey, ports.inName, in_);
  in_.setDeviceKey(inFound ? ports.inKey : std::string());
  if (!inFound) {
    refuse(Port::kIn, platform::MidiError::kNoSuchPort);
    return false;
  }
  if (!PortSucceeded(in_.StartReceiving())) {
    refuse(Port::kIn, in_.lastError());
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
    Refuse(OperationEnded::Refused(Refusal::kBusy));
    return false;
  }
  return true;
}

bool UpdateController::ClaimUnit() {
  if (unitLock_.Claim()) return true;
  OperationEnded refusal = OperationEnded::Refused(Refusal::kUnitInUse);
  refusal.unit = unitLock_.unit();
  Refuse(refusal);
  return false;
}

bool UpdateController::PortsCarryBlocks(const PortChoice& ports) {
  const size_t needed = static_cast<size_t>(WriteBlockLength(Timing::kBlockSize));
  for (const platform::MidiPort& port : out_.Ports()) {
    if (port.key != ports.outKey || port.longestMessage == 0 || port.longestMessage >= needed)
      continue;
    OperationEnded refusal = OperationEnded::Refused(Refusal::kPortCutsMessages);
    refusal.longest = port.longestMessage;
    refusal.cutBecause = port.cutBecause;
    Refuse(refusal);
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
  whole_.Begin(operation, readBackBeforeFinish_);
  exchange_.ReportUntraced(Busy{true, operation});
  state_.busy.store(1);
  return true;
}

UpdateController::Images UpdateController::ImagesToWrite() {
  auto images = LoadImagesToWrite(images_, plan_);
  if (images) return images.value();
  OperationEnded refusal = OperationEnded::Refused(
      images.error().standIns ? Refusal::kStandInImages : Refusal::kImagesUnusable);
  refusal.images = images.error();
  Refuse(refusal);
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
  exchange_.Report(OperationEnded::Reported(rows.value()));
  EndBusy();
}

}  // namespace wqj5
