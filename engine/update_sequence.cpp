#include "engine/update_sequence.h"

#include <utility>

#include "engine/timing.h"

namespace wqj5 {

UpdateSequence::UpdateSequence(Exchange& exchange, MessageSender& sender, BlockSender& blocks,
                               UpdatePlan plan)
    : exchange_(exchange), sender_(sender), blocks_(blocks), plan_(plan) {}

StepOutcome UpdateSequence::Begin() {
  ModelState& models = exchange_.state().models;
  models.identityReplyModel.store(models.activeModel.load());
  const Answer answer = exchange_.Request({ReplyKind::kAcknowledge, Timing::kBeginWait}, [this] {
    const int32_t sent = sender_.SendBeginUpdate();
    exchange_.Report(StatusShown{StatusShown::Status::kErasing});
    return sent;
  });
  if (answer.aborted()) return StepOutcome::Aborted();
  if (!answer.replied()) return StepOutcome::NoAnswer(Request::kBegin, answer);
  exchange_.Report(StatusShown{StatusShown::Status::kClear});
  const ReplyStatus begun = answer.reply.status;
  if (begun == ReplyStatus::kNotUpdateMode)
    return StepOutcome::Failed(Request::kBegin, Reason::kNotUpdateMode);
  if (begun != ReplyStatus::kOk) return StepOutcome::Status(Request::kBegin, begun);
  return StepOutcome::Done();
}

StepOutcome UpdateSequence::Finish() {
  const Answer answer = exchange_.Request({ReplyKind::kAcknowledge, Timing::kFinishWait},
                                          [this] { return sender_.SendFinishUpdate(); });
  if (answer.aborted()) return StepOutcome::Aborted();
  if (!answer.replied()) return StepOutcome::NoAnswer(Request::kFinish, answer);
  // Only a device that accepted the finish has the image.
  if (answer.reply.status != ReplyStatus::kOk)
    return StepOutcome::Status(Request::kFinish, answer.reply.status);
  return StepOutcome::Done();
}

StepOutcome UpdateSequence::RunPlan(const FirmwareSet& images,
                                    const std::function<void()>& flashChanging) {
  flashChanging();
  const int stages = static_cast<int>(plan_.size());
  for (int row = 0; row < stages; ++row) {
    const UpdatePlanRow& r = plan_[static_cast<size_t>(row)];
    exchange_.Report(StageShown{row + 1, stages});
    StepOutcome outcome = StepOutcome::Done();
    if (r.kind == kPlanErase) {
      exchange_.Report(PhaseBegun{Phase::kErase});
      outcome = EraseFlash(r.address, r.size);
    } else if (r.kind == kPlanWrite) {
      exchange_.Report(PhaseBegun{Phase::kWrite});
      outcome = TransferImage(images.Locate(r.resourceId), r.address, r.size);
    }
    if (!outcome.done()) return outcome;
  }
  return StepOutcome::Done();
}

StepOutcome UpdateSequence::EraseFlash(uint32_t address, uint32_t size) {
  exchange_.Report(ProgressBegun{ProgressUnit::kSteps, 10});
  const uint8_t model = exchange_.state().models.activeModel.load();
  const auto erasing = [this] {
    exchange_.Report(ProgressMade{1});
    exchange_.Report(StatusShown{StatusShown::Status::kErasing});
  };
  // First the region's last 4096 bytes, which hold its trailer, then the whole region.
  const std::pair<uint32_t, uint32_t> passes[] = {
      {address + size - Timing::kEraseTailSize, Timing::kEraseTailSize}, {address, size}};
  for (const auto& [start, length] : passes) {
    Answer answer = exchange_.Request(
        {ReplyKind::kAcknowledge, Timing::kEraseWait}, [&, start = start, length = length] {
          const int32_t sent = sender_.SendEraseRegion(model, static_cast<int32_t>(start),
                                                       static_cast<int32_t>(length));
          erasing();
          return sent;
        });
    int badReplies = 0;
    for (bool first = true;; first = false) {
      if (!first) {
        erasing();
        answer = exchange_.WaitAgain(ReplyKind::kAcknowledge, Timing::kEraseWait);
      }
      if (answer.aborted()) return StepOutcome::Aborted();
      // A request the port did not take ends the erase as a time-out does, at once.
      if (!answer.replied()) return StepOutcome::NoAnswer(Request::kErase, answer);
      if (answer.reply.status == ReplyStatus::kOk) {
        exchange_.Report(ProgressMade{10});
        break;
      }
      // The request is not sent again: a further reply is awaited.
      if (badReplies > Timing::kEraseBadReplyBound)
        return StepOutcome::Status(Request::kErase, answer.reply.status);
      ++badReplies;
      if (!exchange_.Pause(Timing::kRetryPause)) return StepOutcome::Aborted();
    }
  }
  return StepOutcome::Done();
}

StepOutcome UpdateSequence::TransferImage(const ImageView& image, uint32_t address, uint32_t size) {
  const uint32_t total32 = size != 0 ? size : image.size;
  // The set's checks exclude this; never send bytes from outside the image.
  if (!image || total32 > image.size)
    return StepOutcome::Failed(Request::kBlock, Reason::kImageShort);
  const auto total = static_cast<int32_t>(total32);
  exchange_.Report(ProgressBegun{ProgressUnit::kBytes, total});
  int32_t offset = 0;
  int32_t blockSize = Timing::kBlockSize;
  // A failure names the block it was met at.
  const auto At = [&](StepOutcome outcome) {
    const auto block = static_cast<uint32_t>(Timing::kBlockSize);
    outcome.block =
        BlockAt{address + static_cast<uint32_t>(offset), static_cast<uint32_t>(offset) / block + 1,
                (total32 + block - 1) / block};
    return outcome;
  };
  int failures = 0;
  // Requests in a row that the port did not take, and why the last one was not taken.
  int refusals = 0;
  platform::MidiError refusedFor = platform::MidiError::kNone;
  for (;;) {
    if (offset + blockSize > total) blockSize = total - offset;
    const Answer answer = blocks_.Send(
        image, address, offset, blockSize,
        failures == 0 ? ReplyLedger::Subject::kNew : ReplyLedger::Subject::kRepeat, [&] {
          exchange_.Report(StatusShown{StatusShown::Status::kSending, offset, total});
        });
    if (answer.aborted()) return StepOutcome::Aborted();
    if (answer.replied() && answer.reply.status == ReplyStatus::kOk) {
      failures = 0;
      refusals = 0;
      offset += blockSize;
      exchange_.Report(ProgressMade{offset});
      if (offset >= total) return StepOutcome::Done();
      continue;
    }
    // A device whose port has gone cannot answer the block sent again: the transfer ends as
    // its last time-out would end it, at once.
    if (!answer.replied() && answer.portGone)
      return At(StepOutcome::Failed(Request::kBlock, Reason::kPortGone));
    // A port that refuses the block at once refuses it again: the third refusal in a row for
    // the same reason ends the transfer, with the reason.
    if (answer.kind == Answer::Kind::kNotSent) {
      refusals = answer.sendError == refusedFor ? refusals + 1 : 1;
      refusedFor = answer.sendError;
      if (refusals >= kRefusalBound) return At(StepOutcome::NoAnswer(Request::kBlock, answer));
    } else {
      refusals = 0;
    }
    // Time-outs, requests the port did not take and bad statuses count together; the 32nd in a
    // row ends the transfer.
    if (failures > Timing::kBlockFailureBound) {
      if (answer.replied()) return At(StepOutcome::Status(Request::kBlock, answer.reply.status));
      // The last of them may have been one the port did not take, for another reason than
      // the two before it: the end names no cause.
      StepOutcome outcome = StepOutcome::NoAnswer(Request::kBlock, answer);
      outcome.serviceError = platform::MidiError::kNone;
      return At(outcome);
    }
    ++failures;
    if (!exchange_.Pause(Timing::kRetryPause)) return StepOutcome::Aborted();
  }
}

}  // namespace wqj5
