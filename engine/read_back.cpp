#include "engine/read_back.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/timing.h"

namespace wqj5 {

StepOutcome StrayReads::Check() const {
  if (replies_.strays(ReplyKind::kRead) != before_)
    return StepOutcome::Failed(Request::kRead, Reason::kWrongDevice);
  return StepOutcome::Done();
}

ReadBack::ReadBack(Exchange& exchange, MessageSender& sender, ReadBuffer& readBuffer,
                   BlockSender& blocks, UpdatePlan plan)
    : exchange_(exchange), sender_(sender), readBuffer_(readBuffer), blocks_(blocks), plan_(plan) {}

Outcome<std::vector<uint8_t>, StepOutcome> ReadBack::Read(uint32_t address, uint32_t size,
                                                          const StrayReads& strays) {
  std::vector<uint8_t> out(size, 0);
  exchange_.Report(ProgressBegun{ProgressUnit::kBytes, static_cast<int>(size)});
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min(size - done, Timing::kReadBackSize);
    const auto at = static_cast<int32_t>(address + done);
    // A read changes nothing on the device, so one whose reply was lost, or that the device
    // refused, is asked again; a late reply to an earlier asking carries the same bytes and
    // answers it as well.
    Answer answer;
    for (int attempt = 0; attempt < Timing::kReadBackAttempts; ++attempt) {
      answer = exchange_.Request(
          {ReplyKind::kRead, Timing::kReadWait,
           attempt == 0 ? ReplyLedger::Subject::kNew : ReplyLedger::Subject::kRepeat,
           ReplyLedger::Match::kByRoundTrip},
          [&] { return sender_.SendReadMemory(at, static_cast<int32_t>(n)); },
          [this] { readBuffer_.ResetTotal(); });
      const bool refused = answer.replied() && answer.reply.status != ReplyStatus::kOk &&
                           answer.reply.status != ReplyStatus::kBadData;
      if (answer.kind != Answer::Kind::kTimedOut && !refused) break;
      // A device whose port has gone cannot answer a read asked again.
      if (answer.portGone) break;
    }
    if (answer.aborted()) return Fail(StepOutcome::Aborted());
    if (!answer.replied()) return Fail(StepOutcome::NoAnswer(Request::kRead, answer));
    // Exactly this read's bytes, from one reply whose checksum matched.
    if (answer.reply.status != ReplyStatus::kOk)
      return Fail(StepOutcome::Status(Request::kRead, answer.reply.status));
    if (readBuffer_.readTotal() != static_cast<int32_t>(n) ||
        !readBuffer_.Copy(0, out.data() + done, static_cast<int32_t>(n)))
      return Fail(StepOutcome::Failed(Request::kRead, Reason::kWrongDevice));
    StepOutcome stray = strays.Check();
    if (!stray.done()) return Fail(stray);
    done += n;
    exchange_.Report(ProgressMade{static_cast<int>(done)});
  }
  return out;
}

StepOutcome ReadBack::CompareWritten(const FirmwareSet& images, bool rewriteErased,
                                     const StrayReads& strays) {
  const auto block = static_cast<uint32_t>(Timing::kBlockSize);
  for (const UpdatePlanRow& r : plan_) {
    if (r.kind != kPlanWrite) continue;
    const ImageView image = images.Locate(r.resourceId);
    const uint32_t total = r.size != 0 ? r.size : image.size;
    if (!image || total > image.size)
      return StepOutcome::Failed(Request::kRead, Reason::kImageShort);
    auto read = Read(r.address, total, strays);
    if (!read) return read.error();
    const std::vector<uint8_t>& flash = read.value();
    const auto length = [&](uint32_t offset) { return std::min(block, total - offset); };
    const auto same = [&](const uint8_t* read, uint32_t offset) {
      return std::memcmp(read, image.bytes + offset, length(offset)) == 0;
    };
    const auto erased = [&](uint32_t offset) {
      return std::all_of(flash.begin() + offset, flash.begin() + offset + length(offset),
                         [](uint8_t b) { return b == 0xFF; });
    };
    const auto blockAt = [&](uint32_t offset) {
      return BlockAt{r.address + offset, offset / block + 1, (total + block - 1) / block};
    };
    const auto wrongAt = [&](uint32_t offset) {
      StepOutcome outcome = StepOutcome::Failed(Request::kRead, Reason::kVerifyMismatch);
      outcome.block = blockAt(offset);
      return outcome;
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
      return wrongAt(rewriteErased ? *wrong : differing.front());
    }
    for (const uint32_t offset : differing) {
      const Answer answer =
          blocks_.Send(image, r.address, static_cast<int32_t>(offset),
                       static_cast<int32_t>(length(offset)), ReplyLedger::Subject::kNew);
      if (answer.aborted()) return StepOutcome::Aborted();
      if (!answer.replied() || answer.reply.status != ReplyStatus::kOk) {
        StepOutcome outcome = answer.replied()
                                  ? StepOutcome::Status(Request::kBlock, answer.reply.status)
                                  : StepOutcome::NoAnswer(Request::kBlock, answer);
        outcome.block = blockAt(offset);
        return outcome;
      }
    }
    for (const uint32_t offset : differing) {
      auto again = Read(r.address + offset, length(offset), strays);
      if (!again) return again.error();
      if (!same(again.value().data(), offset)) return wrongAt(offset);
    }
  }
  return StepOutcome::Done();
}

}  // namespace wqj5
