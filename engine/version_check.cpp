#include "engine/version_check.h"

#include <cstring>

#include "engine/timing.h"

namespace wqj5 {
namespace {

constexpr char kErased[] = "Erased";
// An image without a stamp has blanks where it would be.
constexpr char kNoStamp[] = "    ";

}  // namespace

VersionCheck::VersionCheck(Exchange& exchange, MessageSender& sender, ReadBuffer& readBuffer,
                           UpdatePlan plan)
    : exchange_(exchange), sender_(sender), readBuffer_(readBuffer), plan_(plan) {}

Outcome<std::vector<VersionRow>, StepOutcome> VersionCheck::ReadStamps(const FirmwareSet* offer,
                                                                       const StrayReads& strays) {
  std::string device[kFirmwareComponents.size()];
  std::string offered[kFirmwareComponents.size()];
  for (const FirmwareComponent& c : kFirmwareComponents) {
    const auto i = static_cast<size_t>(c.index);
    auto stamp = ReadDeviceStamp(c.index, strays);
    if (!stamp) return Fail(stamp.error());
    device[i] = std::move(stamp.value());
    char image[5] = {};
    if (offer != nullptr) {
      // The set's checks exclude a planned image that is missing.
      if (!StampRead(ReadImageStamp(c.index, image, plan_, offer->locator())))
        return Fail(StepOutcome::Failed(Request::kRead, Reason::kImageShort));
      if (std::strcmp(image, kNoStamp) != 0) offered[i] = image;
    }
  }
  exchange_.Settle();
  StepOutcome stray = strays.Check();
  if (!stray.done()) return Fail(stray);
  std::vector<VersionRow> rows;
  for (const FirmwareComponent& c : kFirmwareComponents) {
    if (c.label.empty()) continue;
    const auto i = static_cast<size_t>(c.index);
    rows.push_back({std::string(c.label), device[i], offered[i]});
  }
  return rows;
}

Outcome<std::string, StepOutcome> VersionCheck::ReadDeviceStamp(int index,
                                                                const StrayReads& strays) {
  const auto address =
      static_cast<int32_t>(kFirmwareComponents[static_cast<size_t>(index)].stampAddress);
  // Matched by round trip: a reply to a read of an earlier check that timed out, coming later,
  // is not taken for this one's.
  const Answer answer = exchange_.Request(
      {ReplyKind::kRead, Timing::kReadWait, ReplyLedger::Subject::kNew,
       ReplyLedger::Match::kByRoundTrip},
      [&] { return sender_.SendReadMemory(address, 4); }, [this] { readBuffer_.ResetTotal(); });
  if (answer.aborted()) return Fail(StepOutcome::Aborted());
  if (!answer.replied()) return Fail(StepOutcome::NoAnswer(Request::kRead, answer));
  uint8_t bytes[4] = {};
  // The stamp is the four bytes of this read's own reply: a reply that brought none, or more
  // (another reply's data behind them), is not taken for the device's version.
  if (answer.reply.status != ReplyStatus::kOk)
    return Fail(StepOutcome::Status(Request::kRead, answer.reply.status));
  if (readBuffer_.readTotal() != 4 || !readBuffer_.Copy(0, bytes, 4))
    return Fail(StepOutcome::Failed(Request::kRead, Reason::kWrongDevice));
  StepOutcome stray = strays.Check();
  if (!stray.done()) return Fail(stray);
  if (bytes[0] == 0xFF) return std::string(kErased);
  char text[5] = {};
  std::memcpy(text, bytes, 4);
  return std::string(text);
}

}  // namespace wqj5
