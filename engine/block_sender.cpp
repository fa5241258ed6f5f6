/*
 * Wraps one WriteBlock request in an Exchange request, which sends it and waits up to kBlockWait
 * for the acknowledgement.
 */
#include "engine/block_sender.h"

#include "engine/timing.h"

namespace wqj5 {

BlockSender::BlockSender(Exchange& exchange, MessageSender& sender)
    : exchange_(exchange), sender_(sender) {}

Answer BlockSender::Send(const ImageView& image, uint32_t address, int32_t offset, int32_t size,
                         ReplyLedger::Subject subject, const std::function<void()>& afterSend) {
  const uint8_t model = exchange_.state().models.activeModel.load();
  const RequestRules rules{ReplyKind::kAcknowledge, Timing::kBlockWait, subject,
                           ReplyLedger::Match::kByRoundTrip};
  return exchange_.Request(rules, [&] {
    // The offset moves source and target alike: with address 0x140000 and offset 0x1000, the bytes
    // from image.bytes + 0x1000 go to 0x141000.
    const int32_t sent = sender_.SendWriteBlock(model, image.bytes + offset,
                                                static_cast<int32_t>(address) + offset, size);
    if (afterSend) afterSend();
    return sent;
  });
}

}  // namespace wqj5
