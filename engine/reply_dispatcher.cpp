#include "engine/reply_dispatcher.h"

#include "platform/thread.h"

namespace wqj5 {

ReplyDispatcher::ReplyDispatcher(CMidiInPort& in, MessageSender& sender, ExchangeState& state,
                                 ReadBuffer& readBuffer)
    : in_(in), sender_(sender), state_(state), readBuffer_(readBuffer) {}

ReplyDispatcher::~ReplyDispatcher() { Stop(); }

void ReplyDispatcher::Start() {
  if (thread_.joinable()) return;
  state_.dispatcherRunning.store(1);
  thread_ =
      platform::StartThread([this] { DispatcherThread(); }, platform::ThreadPriority::kAboveNormal);
}

void ReplyDispatcher::Stop() {
  state_.dispatcherRunning.store(0);
  if (thread_.joinable()) thread_.join();
}

void ReplyDispatcher::DispatcherThread() {
  while (state_.dispatcherRunning.load() != 0) DispatchReplies();
}

void ReplyDispatcher::DispatchReplies() {
  while (state_.dispatcherRunning.load() != 0) {
    const std::span<const uint8_t> message = in_.TakeMessage();
    if (message.empty()) return;
    Interpret(message);
    in_.FreeHead();
  }
}

void ReplyDispatcher::Interpret(std::span<const uint8_t> message) {
  ModelState& models = state_.models;
  const DeviceMessage m =
      MatchDeviceMessage(message.data(), message.size(), models.activeModel.load());
  // In every row the state is written before the event is signalled.
  switch (m.kind) {
    case DeviceMessageKind::kIgnored:
      return;
    case DeviceMessageKind::kAcknowledge:
      state_.replyStatus.store(m.status);
      break;
    case DeviceMessageKind::kDeviceNotice:
      sender_.SendAcknowledge();
      return;
    case DeviceMessageKind::kSuccessReply:
      state_.replyStatus.store(STATUS_OK);
      break;
    case DeviceMessageKind::kReadNoData:
      break;
    case DeviceMessageKind::kReadWrongSource:
      state_.replyStatus.store(STATUS_BAD_DATA);
      break;
    case DeviceMessageKind::kReadMemoryReply:
      state_.replyStatus.store(STATUS_BAD_DATA);
      if (readBuffer_.AcceptReply(m)) state_.replyStatus.store(STATUS_OK);
      break;
    case DeviceMessageKind::kIdentityRequest:
      sender_.SendIdentityReply();
      return;
    case DeviceMessageKind::kIdentityReply:
      models.reportedModel.store(m.model);
      state_.replyStatus.store(STATUS_OK);
      break;
  }
  state_.replyEvent.Set();
}

void AbortExchange(ExchangeState& state, CMidiOutPort& out, CMidiInPort& in) {
  state.dispatcherRunning.store(0);
  out.Close();
  in.Close();
  state.replyStatus.store(STATUS_ABORTED);
  state.replyEvent.Set();
}

}  // namespace wqj5
