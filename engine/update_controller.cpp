#include "engine/update_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/reply_dispatcher.h"
#include "engine/string_table.h"
#include "platform/thread.h"

namespace wqj5 {
namespace {

constexpr char kReportFormat[] =
    "BOOT:\t\t%s %s %s \nUPDATER: \t%s %s %s \nMAIN:\t\t%s %s %s\nDSP:\t\t%s %s %s \nCPLD:\t\t%s "
    "%s %s";
constexpr char kErased[] = "Erased";
constexpr char kArrow[] = "->";
constexpr char kNoArrow[] = "  ";
constexpr char kNoStamp[] = "    ";

constexpr char kUnusableImagesFormat[] =
    "The firmware images cannot be used:\n\n%s\n\nNothing was sent to the device.";
constexpr char kNoImagesInstalled[] =
    "No firmware images are installed. This program carries only stand-in images for tests, "
    "and they are never written to a device.";
constexpr char kStandInFolderFormat[] =
    "The images in %s are stand-ins for tests, not firmware, and they are never written to a "
    "device.";
constexpr char kInstallHintFormat[] =
    "\n\nPut the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and "
    "148.bin in\n%s\nor %s.\n\nNothing was sent to the device.";

}  // namespace

std::shared_ptr<const FirmwareSet> LoadImagesToWrite(const FirmwareSource& source, UpdatePlan plan,
                                                     ImageRefusal& refusal,
                                                     const std::string& folderHint) {
  std::string problem;
  std::shared_ptr<const FirmwareSet> images = source.Load(plan, problem);
  if (!images) {
    refusal = {FormatText(kUnusableImagesFormat, problem.c_str()), BoxIcon::kError};
    return nullptr;
  }
  if (images->WritesStandIn(plan) && !source.standInsAllowed()) {
    const std::string where = source.folder().empty()
                                  ? std::string(kNoImagesInstalled)
                                  : FormatText(kStandInFolderFormat, source.folder().c_str());
    refusal = {
        where + FormatText(kInstallHintFormat, source.installFolder().c_str(), folderHint.c_str()),
        BoxIcon::kExclamation};
    return nullptr;
  }
  return images;
}

UpdateController::UpdateController(UpdaterWindow& window, CMidiOutPort& out, CMidiInPort& in,
                                   MessageSender& sender, ExchangeState& state,
                                   ReadBuffer& readBuffer, const platform::Clock& clock,
                                   FirmwareSource images, UpdatePlan plan)
    : window_(window),
      out_(out),
      in_(in),
      sender_(sender),
      state_(state),
      readBuffer_(readBuffer),
      clock_(clock),
      images_(std::move(images)),
      plan_(plan) {}

UpdateController::~UpdateController() { WaitForWorker(); }

void UpdateController::SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer) {
  std::lock_guard lock(pauseMutex_);
  pauseObserver_ = std::move(observer);
}

void UpdateController::Abort() {
  {
    std::lock_guard lock(pauseMutex_);
    aborted_.store(true);
  }
  pauseWake_.notify_all();
  AbortExchange(state_, out_, in_);
}

void UpdateController::WaitForWorker() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  for (std::thread& t : ending_)
    if (t.joinable()) t.join();
  ending_.clear();
}

// ---------------------------------------------------------------------------------------------
// Window access from the worker.

void UpdateController::Enable(int id, bool enable) {
  if (!aborted()) window_.EnableControl(id, enable);
}

void UpdateController::Report(const OperationEvent& event) {
  if (aborted()) return;
  if (trace_ != nullptr) trace_->Line(traceName_ + " " + Describe(event));
  window_.Render(event);
}

void UpdateController::SetFlashSpan(bool on) {
  if (flashSpan_ == on) return;
  flashSpan_ = on;
  Report(FlashSpan{on});
}

void UpdateController::ReleaseControls() {
  SetFlashSpan(false);
  Enable(IDC_EXECUTE, true);
  Enable(IDC_RESCAN, true);
  ReleaseUnit();
  state_.busy.store(0);
}

void UpdateController::SetExecuteEnabled(bool enable) { Enable(IDC_EXECUTE, enable); }

void UpdateController::Settle() { in_.WaitUntilHandled(Timing::kSettleLimit); }

UpdateController::Outcome UpdateController::Outcome::Failed(int stringId, bool clearDisplay) {
  return {Kind::kFailed, stringId, clearDisplay};
}

void UpdateController::End(const Outcome& outcome) {
  if (outcome.kind != Outcome::Kind::kFailed) return;
  // A failure ends the update: closing no longer needs to ask while the box is open.
  SetFlashSpan(false);
  Report(OperationEnded::Failed(outcome.stringId, outcome.clearDisplay, failureWhere_));
  failureWhere_.clear();
  ReleaseControls();
}

Answer UpdateController::Request(const RequestRules& rules, const std::function<int32_t()>& send,
                                 const std::function<void()>& alsoClear) {
  ReplyLedger& replies = state_.replies;
  if (aborted()) return Answer::Aborted();
  if (rules.subject == ReplyLedger::Subject::kNew &&
      rules.match == ReplyLedger::Match::kByRoundTrip && !replies.Drain(rules.kind, clock_))
    return Answer::Aborted();
  // A reply that has already reached the port (a duplicate right behind the last one) is
  // handled now, so that it is dropped below rather than taken for this request.
  Settle();
  replies.Expect(rules.kind, rules.wait, rules.subject, clock_, alsoClear, rules.match);
  if (send() != 0) {
    // The port did not take the request: no reply is owed, and none is waited for.
    replies.Unsent(rules.kind);
    const Answer answer = aborted() ? Answer::Aborted() : Answer{Answer::Kind::kNotSent, {}};
    TraceAnswer(rules.kind, answer, rules.wait);
    return answer;
  }
  return WaitAgain(rules.kind, rules.wait);
}

Answer UpdateController::WaitAgain(ReplyKind kind, std::chrono::milliseconds timeout) {
  if (aborted()) return Answer::Aborted();
  Answer answer = state_.replies.Wait(kind, timeout, clock_);
  // A reply the dispatcher took after the abort must not look like the device's answer.
  if (aborted()) answer = Answer::Aborted();
  TraceAnswer(kind, answer, timeout);
  return answer;
}

void UpdateController::SetTrace(platform::TraceLog* trace, std::string name) {
  trace_ = trace;
  traceName_ = std::move(name);
}

void UpdateController::TraceAnswer(ReplyKind kind, const Answer& answer,
                                   std::chrono::milliseconds wait) {
  if (trace_ == nullptr) return;
  static constexpr const char* kKinds[] = {"identity", "acknowledge", "read"};
  std::string line = traceName_ + " answer " + kKinds[static_cast<size_t>(kind)] + ": ";
  switch (answer.kind) {
    case Answer::Kind::kReply:
      line += "status " + std::to_string(answer.reply.status);
      if (kind == ReplyKind::kIdentity) {
        char model[16];
        std::snprintf(model, sizeof model, " model %02X", answer.reply.model);
        line += model;
      }
      break;
    case Answer::Kind::kTimedOut:
      line += "none within " + std::to_string(wait.count()) + " ms";
      break;
    case Answer::Kind::kAborted:
      line += "aborted";
      break;
    case Answer::Kind::kNotSent:
      line += "the port did not take the request";
      break;
  }
  trace_->Line(line);
}

bool UpdateController::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(pauseMutex_);
  if (pauseObserver_) {
    auto observer = pauseObserver_;
    lock.unlock();
    observer(duration);
    lock.lock();
  }
  clock_.WaitUntil(lock, pauseWake_, clock_.DeadlineAfter(duration), [this] { return aborted(); });
  return !aborted();
}

// ---------------------------------------------------------------------------------------------
// Button handlers.

bool UpdateController::OpenPorts() {
  // A port is opened by the key that discovery saw, and only while it still carries the name
  // that the list shows: a port list that changed since (a device plugged in or out) must not
  // send the update to another port. Empty when the selected port may not be opened.
  const auto found = [this](int listId, const auto& port) {
    std::string key = window_.PortListKey(listId);
    if (key.empty() || port.NameOfKey(key) != window_.PortListText(listId)) return std::string();
    return key;
  };
  out_.Close();
  const std::string outKey = found(IDC_OUT_PORT_LIST, out_);
  if (outKey.empty() || out_.OpenKey(outKey) != 1) {
    window_.ShowMessageBox(LoadString(IDS_CANT_OPEN_OUT), LoadString(IDS_ERROR_TITLE),
                           BoxIcon::kError);
    return false;
  }
  in_.Close();
  const std::string inKey = found(IDC_IN_PORT_LIST, in_);
  in_.setDeviceKey(inKey);
  if (inKey.empty() || in_.StartReceiving() != 1) {
    window_.ShowMessageBox(LoadString(IDS_CANT_OPEN_IN), LoadString(IDS_ERROR_TITLE),
                           BoxIcon::kError);
    return false;
  }
  return true;
}

void UpdateController::StartWorker(std::function<void()> worker) {
  // The last operation has released the controls, but its thread may still be making its last
  // window calls, which need the window's thread: it is not waited for here, only later.
  if (worker_.joinable()) ending_.push_back(std::move(worker_));
  workersRunning_.fetch_add(1);
  worker_ = platform::StartThread(
      [this, worker = std::move(worker)] {
        // Replies still owed to an earlier operation are not waited for: they may never come,
        // and a wait for them would hold this one up without a word.
        state_.replies.BeginOperation();
        worker();
        // An aborted operation releases no controls; its lock goes here.
        if (aborted()) ReleaseUnit();
        workersRunning_.fetch_sub(1);
      },
      platform::ThreadPriority::kNormal, clock_);
}

bool UpdateController::NotBusy() {
  if (aborted()) return false;
  if (state_.busy.load() == 1) {
    window_.ShowMessageBox(LoadString(IDS_IN_PROGRESS), LoadString(IDS_ERROR_TITLE),
                           BoxIcon::kError);
    return false;
  }
  return true;
}

bool UpdateController::ClaimUnit() {
  if (unit_ == 0) return true;
  platform::NamedMarker::Claim claim = platform::NamedMarker::Claim::kFailed;
  {
    std::lock_guard lock(unitMutex_);
    claim = unitLock_.Create("unit " + std::to_string(unit_));
  }
  // Without a private folder to keep the lock in there is nothing to claim; the operation goes
  // on as it would without the lock.
  if (claim != platform::NamedMarker::Claim::kAlreadyHeld) return true;
  window_.ShowUnitInUse(unit_);
  return false;
}

void UpdateController::ReleaseUnit() {
  std::lock_guard lock(unitMutex_);
  unitLock_ = platform::NamedMarker();
}

bool UpdateController::BeginOperation(std::initializer_list<int> controlsToLock) {
  if (!ClaimUnit()) return false;
  if (!OpenPorts()) {
    ReleaseUnit();
    return false;
  }
  for (int id : controlsToLock) window_.EnableControl(id, false);
  state_.busy.store(1);
  return true;
}

UpdateController::Images UpdateController::ImagesToWrite() {
  ImageRefusal refusal;
  Images images = LoadImagesToWrite(images_, plan_, refusal);
  if (!images) window_.ShowMessageBox(refusal.text, LoadString(IDS_ERROR_TITLE), refusal.icon);
  return images;
}

void UpdateController::OnExecute() {
  StartWithImages([this](const FirmwareSet& images) { UpdateWorker(images); });
}

void UpdateController::OnVerify() {
  StartWithImages([this](const FirmwareSet& images) { VerifyWorker(images); });
}

void UpdateController::StartWithImages(std::function<void(const FirmwareSet&)> worker) {
  if (!NotBusy()) return;
  // The images are read and checked before any message goes out.
  Images images = ImagesToWrite();
  if (!images) return;
  if (!BeginOperation(
          {IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST, IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK}))
    return;
  StartWorker([worker = std::move(worker), images] { worker(*images); });
}

void UpdateController::OnVersionCheck() {
  // Version Check stays enabled; a second click meets the busy guard.
  if (!NotBusy()) return;
  // The report offers the versions of images that an update would write; images that cannot
  // be used, or stand-ins that may not be written, offer nothing.
  std::string problem;
  Images offer = images_.Load(plan_, problem);
  if (offer && offer->WritesStandIn(plan_) && !images_.standInsAllowed()) offer = nullptr;
  if (!BeginOperation({IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST, IDC_EXECUTE, IDC_RESCAN})) return;
  window_.Render(DisplayCleared{});
  StartWorker([this, offer] { VersionCheckWorker(offer); });
}

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
// Update.

void UpdateController::UpdateWorker(const FirmwareSet& images) {
  const int stages = static_cast<int>(plan_.size());
  Report(StageShown{0, stages});
  Outcome outcome = IdentifyDevice();
  if (outcome.done()) outcome = BeginUpdate();
  if (outcome.done() && !Pause(Timing::kPlanPause)) outcome = Outcome::Aborted();
  if (outcome.done()) outcome = RunUpdatePlan(images);
  if (outcome.done() && readBackBeforeFinish_) {
    readStraysBefore_ = state_.replies.strays(ReplyKind::kRead);
    outcome = CompareWritten(images, true, failureWhere_);
  }
  if (outcome.done()) outcome = FinishUpdate();
  if (!outcome.done()) {
    End(outcome);
    return;
  }
  Report(OperationEnded::Updated());
  ReleaseControls();
  SetExecuteEnabled(false);
}

UpdateController::Outcome UpdateController::IdentifyDevice() {
  // Every identity request asks the same question, so a reply to any of them answers it: they
  // are one subject, and no earlier request's reply is awaited before the next.
  const RequestRules rules{ReplyKind::kIdentity, Timing::kIdentityWait,
                           ReplyLedger::Subject::kRepeat};
  Answer answer;
  for (int attempts = Timing::kIdentityAttempts; attempts > 0;) {
    --attempts;
    if (aborted()) return Outcome::Aborted();
    answer = Request(rules, [this] { return sender_.SendIdentityRequest(); });
    if (answer.kind == Answer::Kind::kNotSent) return Outcome::Failed(IDS_CANT_OPEN_OUT, true);
    if (answer.kind != Answer::Kind::kTimedOut) break;
    if (attempts == 0) return Outcome::Failed(IDS_TIMEOUT_1, true);
    if (!Pause(Timing::kIdentityPause)) return Outcome::Aborted();
  }
  if (answer.aborted()) return Outcome::Aborted();
  if (answer.reply.status != STATUS_OK) return Outcome::Failed(IDS_ILLEGAL_DEVICE, true);
  ModelState& models = state_.models;
  models.activeModel.store(answer.reply.model);
  if (!IsAllowedModel(models.activeModel.load())) return Outcome::Failed(IDS_ILLEGAL_DEVICE, true);
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::BeginUpdate() {
  ModelState& models = state_.models;
  models.identityReplyModel.store(models.activeModel.load());
  const Answer answer = Request({ReplyKind::kAcknowledge, Timing::kBeginWait}, [this] {
    const int32_t sent = sender_.SendBeginUpdate();
    Report(StatusShown{LoadString(IDS_ERASING)});
    return sent;
  });
  if (answer.aborted()) return Outcome::Aborted();
  if (!answer.replied()) return Outcome::Failed(IDS_TIMEOUT_2, true);
  Report(StatusShown{});
  const int32_t begun = answer.reply.status;
  if (begun == STATUS_NOT_UPDATE_MODE) return Outcome::Failed(IDS_SET_UPDATE_MODE, true);
  if (begun != STATUS_OK) return Outcome::Failed(IDS_TRANSFER_ERROR, true);
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::FinishUpdate() {
  const Answer answer = Request({ReplyKind::kAcknowledge, Timing::kFinishWait},
                                [this] { return sender_.SendFinishUpdate(); });
  if (answer.aborted()) return Outcome::Aborted();
  if (!answer.replied()) return Outcome::Failed(IDS_TIMEOUT_5);
  // Only a device that accepted the finish has the image.
  if (answer.reply.status != STATUS_OK) return Outcome::Failed(IDS_TRANSFER_ERROR);
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::RunUpdatePlan(const FirmwareSet& images) {
  // From the first erase on, the device holds no complete image until the update ends.
  SetFlashSpan(true);
  const int stages = static_cast<int>(plan_.size());
  for (int row = 0; row < stages; ++row) {
    const UpdatePlanRow& r = plan_[static_cast<size_t>(row)];
    Report(StageShown{row + 1, stages});
    Outcome outcome = Outcome::Done();
    if (r.kind == kPlanErase) {
      outcome = EraseFlash(r.address, r.size);
    } else if (r.kind == kPlanWrite) {
      outcome = TransferImage(images.Locate(r.resourceId), r.address, r.size);
    }
    if (!outcome.done()) return outcome;
  }
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::EraseFlash(uint32_t address, uint32_t size) {
  Report(ProgressRangeSet{0, 10});
  const uint8_t model = state_.models.activeModel.load();
  // First the region's last 4096 bytes, which hold its trailer, then the whole region.
  const std::pair<uint32_t, uint32_t> passes[] = {
      {address + size - Timing::kEraseTailSize, Timing::kEraseTailSize}, {address, size}};
  for (const auto& [start, length] : passes) {
    Answer answer =
        Request({ReplyKind::kAcknowledge, Timing::kEraseWait}, [&, start = start, length = length] {
          const int32_t sent = sender_.SendEraseRegion(model, static_cast<int32_t>(start),
                                                       static_cast<int32_t>(length));
          Report(ProgressShown{1});
          Report(StatusShown{LoadString(IDS_ERASING)});
          return sent;
        });
    int badReplies = 0;
    for (bool first = true;; first = false) {
      if (!first) {
        Report(ProgressShown{1});
        Report(StatusShown{LoadString(IDS_ERASING)});
        answer = WaitAgain(ReplyKind::kAcknowledge, Timing::kEraseWait);
      }
      if (answer.aborted()) return Outcome::Aborted();
      // A request the port did not take ends the erase as a time-out does, at once.
      if (!answer.replied()) return Outcome::Failed(IDS_TIMEOUT_3);
      if (answer.reply.status == STATUS_OK) {
        Report(ProgressShown{10});
        break;
      }
      // The request is not sent again: a further reply is awaited.
      if (badReplies > Timing::kEraseBadReplyBound) return Outcome::Failed(IDS_TRANSFER_ERROR);
      ++badReplies;
      if (!Pause(Timing::kRetryPause)) return Outcome::Aborted();
    }
  }
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::TransferImage(const ImageView& image, uint32_t address,
                                                          uint32_t size) {
  const uint32_t total32 = size != 0 ? size : image.size;
  // The set's checks exclude this; never send bytes from outside the image.
  if (!image || total32 > image.size) return Outcome::Failed(IDS_TRANSFER_ERROR);
  const auto total = static_cast<int32_t>(total32);
  Report(ProgressRangeSet{0, total});
  const uint8_t model = state_.models.activeModel.load();
  int32_t offset = 0;
  int32_t blockSize = Timing::kBlockSize;
  int failures = 0;
  for (;;) {
    if (offset + blockSize > total) blockSize = total - offset;
    // A block's first send is a new subject; a re-send repeats it: any of its sends' replies
    // says that the same bytes were written. Its reply is told by its round trip from a late
    // one to an earlier block's send, so an acknowledged block is never sent again.
    const RequestRules rules{
        ReplyKind::kAcknowledge, Timing::kBlockWait,
        failures == 0 ? ReplyLedger::Subject::kNew : ReplyLedger::Subject::kRepeat,
        ReplyLedger::Match::kByRoundTrip};
    const Answer answer = Request(rules, [&] {
      const int32_t sent = sender_.SendWriteBlock(
          model, image.bytes + offset, static_cast<int32_t>(address) + offset, blockSize);
      Report(StatusShown{FormatString(IDS_DATA_TRANSMIT, offset, total)});
      return sent;
    });
    if (answer.aborted()) return Outcome::Aborted();
    if (answer.replied() && answer.reply.status == STATUS_OK) {
      failures = 0;
      offset += blockSize;
      Report(ProgressShown{offset});
      if (offset >= total) return Outcome::Done();
      continue;
    }
    // Time-outs, requests the port did not take and bad statuses count together; the 32nd in a
    // row ends the transfer.
    if (failures > Timing::kBlockFailureBound)
      return Outcome::Failed(answer.replied() ? IDS_TRANSFER_ERROR : IDS_TIMEOUT_4);
    ++failures;
    if (!Pause(Timing::kRetryPause)) return Outcome::Aborted();
  }
}

// ---------------------------------------------------------------------------------------------
// Read-back.

void UpdateController::VerifyWorker(const FirmwareSet& images) {
  readStraysBefore_ = state_.replies.strays(ReplyKind::kRead);
  Outcome outcome = IdentifyDevice();
  if (outcome.done()) outcome = CompareWritten(images, false, failureWhere_);
  if (!outcome.done()) {
    End(outcome);
    return;
  }
  if (aborted()) return;
  Report(OperationEnded::Verified());
  ReleaseControls();
}

UpdateController::Outcome UpdateController::ReadBack(uint32_t address, uint32_t size,
                                                     std::vector<uint8_t>& out) {
  out.assign(size, 0);
  Report(ProgressRangeSet{0, static_cast<int>(size)});
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min(size - done, Timing::kReadBackSize);
    const auto at = static_cast<int32_t>(address + done);
    // A read changes nothing on the device, so one whose reply was lost, or that the device
    // refused, is asked again; a late reply to an earlier asking carries the same bytes and
    // answers it as well.
    Answer answer;
    for (int attempt = 0; attempt < Timing::kReadBackAttempts; ++attempt) {
      answer = Request(
          {ReplyKind::kRead, Timing::kReadWait,
           attempt == 0 ? ReplyLedger::Subject::kNew : ReplyLedger::Subject::kRepeat,
           ReplyLedger::Match::kByRoundTrip},
          [&] { return sender_.SendReadMemory(at, static_cast<int32_t>(n)); },
          [this] { readBuffer_.ResetTotal(); });
      const bool refused = answer.replied() && answer.reply.status != STATUS_OK &&
                           answer.reply.status != STATUS_BAD_DATA;
      if (answer.kind != Answer::Kind::kTimedOut && !refused) break;
    }
    if (answer.aborted()) return Outcome::Aborted();
    if (!answer.replied()) return Outcome::Failed(IDS_TIMEOUT_6);
    // Exactly this read's bytes, from one reply whose checksum matched.
    if (answer.reply.status != STATUS_OK || readBuffer_.readTotal() != static_cast<int32_t>(n) ||
        !readBuffer_.Copy(0, out.data() + done, static_cast<int32_t>(n)))
      return Outcome::Failed(IDS_ILLEGAL_DEVICE);
    const Outcome strays = NoStrayReads();
    if (!strays.done()) return strays;
    done += n;
    Report(ProgressShown{static_cast<int>(done)});
  }
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::WriteBlockOnce(const ImageView& image, uint32_t address,
                                                           uint32_t offset, int32_t size) {
  const uint8_t model = state_.models.activeModel.load();
  const Answer answer =
      Request({ReplyKind::kAcknowledge, Timing::kBlockWait, ReplyLedger::Subject::kNew,
               ReplyLedger::Match::kByRoundTrip},
              [&] {
                return sender_.SendWriteBlock(model, image.bytes + offset,
                                              static_cast<int32_t>(address + offset), size);
              });
  if (answer.aborted()) return Outcome::Aborted();
  if (answer.replied() && answer.reply.status == STATUS_OK) return Outcome::Done();
  return Outcome::Failed(answer.replied() ? IDS_TRANSFER_ERROR : IDS_TIMEOUT_4);
}

UpdateController::Outcome UpdateController::CompareWritten(const FirmwareSet& images,
                                                           bool rewriteErased, std::string& where) {
  const auto block = static_cast<uint32_t>(Timing::kBlockSize);
  for (const UpdatePlanRow& r : plan_) {
    if (r.kind != kPlanWrite) continue;
    const ImageView image = images.Locate(r.resourceId);
    const uint32_t total = r.size != 0 ? r.size : image.size;
    if (!image || total > image.size) return Outcome::Failed(IDS_TRANSFER_ERROR);
    std::vector<uint8_t> flash;
    Outcome outcome = ReadBack(r.address, total, flash);
    if (!outcome.done()) return outcome;
    const auto length = [&](uint32_t offset) { return std::min(block, total - offset); };
    const auto same = [&](const uint8_t* read, uint32_t offset) {
      return std::memcmp(read, image.bytes + offset, length(offset)) == 0;
    };
    const auto erased = [&](uint32_t offset) {
      return std::all_of(flash.begin() + offset, flash.begin() + offset + length(offset),
                         [](uint8_t b) { return b == 0xFF; });
    };
    const auto named = [&](uint32_t offset) {
      char text[96];
      std::snprintf(text, sizeof text, "the block at 0x%X (%u of %u) reads back wrong",
                    r.address + offset, offset / block + 1, (total + block - 1) / block);
      return std::string(text);
    };
    std::vector<uint32_t> differing;
    for (uint32_t offset = 0; offset < total; offset += block)
      if (!same(flash.data() + offset, offset)) differing.push_back(offset);
    if (differing.empty()) continue;
    // Blocks still erased were lost on the way: each is written once more. A block that holds
    // anything else was written wrong, which writing again would not explain.
    if (!rewriteErased || !std::all_of(differing.begin(), differing.end(), erased)) {
      const auto wrong = std::find_if(differing.begin(), differing.end(),
                                      [&](uint32_t offset) { return !erased(offset); });
      where = named(rewriteErased ? *wrong : differing.front());
      return Outcome::Failed(IDS_TRANSFER_ERROR);
    }
    for (const uint32_t offset : differing) {
      outcome = WriteBlockOnce(image, r.address, offset, static_cast<int32_t>(length(offset)));
      if (!outcome.done()) return outcome;
    }
    for (const uint32_t offset : differing) {
      std::vector<uint8_t> again;
      outcome = ReadBack(r.address + offset, length(offset), again);
      if (!outcome.done()) return outcome;
      if (!same(again.data(), offset)) {
        where = named(offset);
        return Outcome::Failed(IDS_TRANSFER_ERROR);
      }
    }
  }
  return Outcome::Done();
}

// ---------------------------------------------------------------------------------------------
// Version check.

void UpdateController::VersionCheckWorker(const Images& offer) {
  readStraysBefore_ = state_.replies.strays(ReplyKind::kRead);
  Outcome outcome = IdentifyDevice();
  char device[6][7] = {};
  char image[6][5] = {};
  const char* arrow[6] = {};
  for (int index = 0; index < 6 && outcome.done(); ++index) {
    outcome = ReadDeviceStamp(index, device[index]);
    if (!outcome.done()) break;
    if (!offer) {
      std::memcpy(image[index], kNoStamp, sizeof kNoStamp);
    } else if (ReadImageStamp(index, image[index], plan_, offer->locator()) != 0) {
      // The set's checks exclude a planned image that is missing.
      outcome = Outcome::Failed(IDS_TRANSFER_ERROR);
      break;
    }
    arrow[index] = std::strcmp(image[index], kNoStamp) != 0 ? kArrow : kNoArrow;
  }
  if (outcome.done()) {
    Settle();
    outcome = NoStrayReads();
  }
  if (!outcome.done()) {
    End(outcome);
    return;
  }
  const std::string report = FormatText(
      kReportFormat, device[0], arrow[0], image[0], device[1], arrow[1], image[1], device[3],
      arrow[3], image[3], device[4], arrow[4], image[4], device[5], arrow[5], image[5]);
  // The report's lines: the components with a label, in index order.
  std::vector<VersionRow> rows;
  for (const FirmwareComponent& c : kFirmwareComponents) {
    if (c.label.empty()) continue;
    const auto i = static_cast<size_t>(c.index);
    rows.push_back({std::string(c.label), device[i],
                    std::strcmp(image[i], kNoStamp) != 0 ? std::string(image[i]) : std::string()});
  }
  if (aborted()) return;
  Report(OperationEnded::Reported(report, std::move(rows)));
  ReleaseControls();
}

UpdateController::Outcome UpdateController::NoStrayReads() {
  // A read reply came that no read asked for: the stamps may belong to other regions.
  if (state_.replies.strays(ReplyKind::kRead) != readStraysBefore_)
    return Outcome::Failed(IDS_ILLEGAL_DEVICE);
  return Outcome::Done();
}

UpdateController::Outcome UpdateController::ReadDeviceStamp(int index, char (&text)[7]) {
  if (index < 0 || index >= static_cast<int>(kFirmwareComponents.size()))
    return Outcome::Failed(IDS_TRANSFER_ERROR);
  const auto address =
      static_cast<int32_t>(kFirmwareComponents[static_cast<size_t>(index)].stampAddress);
  // Matched by round trip: a reply to a read of an earlier check that timed out, coming later,
  // is not taken for this one's.
  const Answer answer = Request(
      {ReplyKind::kRead, Timing::kReadWait, ReplyLedger::Subject::kNew,
       ReplyLedger::Match::kByRoundTrip},
      [&] { return sender_.SendReadMemory(address, 4); }, [this] { readBuffer_.ResetTotal(); });
  if (answer.aborted()) return Outcome::Aborted();
  if (!answer.replied()) return Outcome::Failed(IDS_TIMEOUT_6);
  uint8_t stamp[4] = {};
  // The stamp is the four bytes of this read's own reply: a reply that brought none, or more
  // (another reply's data behind them), is not taken for the device's version.
  if (answer.reply.status != STATUS_OK || readBuffer_.readTotal() != 4 ||
      !readBuffer_.Copy(0, stamp, 4))
    return Outcome::Failed(IDS_ILLEGAL_DEVICE);
  const Outcome strays = NoStrayReads();
  if (!strays.done()) return strays;
  if (stamp[0] == 0xFF) {
    std::memcpy(text, kErased, sizeof kErased);
  } else {
    std::memcpy(text, stamp, 4);
    text[4] = '\0';
  }
  return Outcome::Done();
}

}  // namespace wqj5
