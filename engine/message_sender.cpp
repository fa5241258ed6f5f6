/*
 * Turns each request or answer into bytes and hands them to the output port as one long message.
 * Most messages are built in the shared transmit buffer by AssembleAndSend, while the two identity
 * messages bring their own bytes through SendSysEx. Both paths take the same lock and end in
 * SendLocked, so sends from different threads go out one after another.
 */
#include "engine/message_sender.h"

#include <span>

namespace wqj5 {

MessageSender::MessageSender(MidiOutPort& port, ModelState& models)
    : port_(port), models_(models), txBuffer_(std::make_unique<uint8_t[]>(kTxBufferSize)) {}

// The caller must already hold txMutex_. The mutex is not recursive, so AssembleAndSend calls this
// rather than SendSysEx, which would lock it again.
int32_t MessageSender::SendLocked(const uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return -1;
  return PortSucceeded(port_.SendLongMessage({buffer, static_cast<size_t>(length)})) ? 0 : -1;
}

int32_t MessageSender::SendSysEx(const uint8_t* buffer, int32_t length) {
  std::lock_guard lock(txMutex_);
  return SendLocked(buffer, length);
}

template <typename Build>
int32_t MessageSender::AssembleAndSend(Build build) {
  std::lock_guard lock(txMutex_);
  const int32_t length = build(std::span<uint8_t>(txBuffer_.get(), kTxBufferSize));
  // A negative length means the builder produced no message; a length of 0 passes here but
  // SendLocked turns it into -1.
  if (length < 0) return -1;
  return SendLocked(txBuffer_.get(), length);
}

int32_t MessageSender::SendIdentityRequest() {
  return SendSysEx(kIdentityRequest.data(), static_cast<int32_t>(kIdentityRequest.size()));
}

int32_t MessageSender::SendIdentityReply() {
  // A local array gives each call its own copy to patch, so the transmit buffer is not needed.
  std::array<uint8_t, kIdentityReplyTemplate.size()> reply{};
  const int32_t length = BuildIdentityReply(reply, models_.identityReplyModel.load());
  return SendSysEx(reply.data(), length);
}

int32_t MessageSender::SendAcknowledge() {
  const uint8_t model = models_.activeModel.load();
  return AssembleAndSend([&](std::span<uint8_t> out) { return BuildAcknowledge(out, model, 0); });
}

int32_t MessageSender::SendBeginUpdate() {
  const uint8_t model = models_.activeModel.load();
  return AssembleAndSend([&](std::span<uint8_t> out) { return BuildBeginUpdate(out, model); });
}

int32_t MessageSender::SendFinishUpdate() {
  const uint8_t model = models_.activeModel.load();
  return AssembleAndSend([&](std::span<uint8_t> out) { return BuildFinishUpdate(out, model); });
}

int32_t MessageSender::SendWriteBlock(uint8_t model, const uint8_t* data, int32_t address,
                                      int32_t length) {
  // Null data is accepted only with length 0.
  if (length < 0 || length > kMaxBlockData || (data == nullptr && length > 0)) return -1;
  return AssembleAndSend(
      [&](std::span<uint8_t> out) { return BuildWriteBlock(out, model, data, address, length); });
}

int32_t MessageSender::SendEraseRegion(uint8_t model, int32_t address, int32_t length) {
  return AssembleAndSend(
      [&](std::span<uint8_t> out) { return BuildEraseRegion(out, model, address, length); });
}

int32_t MessageSender::SendReadMemory(int32_t address, int32_t length) {
  // Loaded before the lock is taken, so a model change during the wait for it does not affect this
  // request.
  const uint8_t model = models_.reportedModel.load();
  return AssembleAndSend(
      [&](std::span<uint8_t> out) { return BuildReadMemory(out, model, address, length); });
}

}  // namespace wqj5
