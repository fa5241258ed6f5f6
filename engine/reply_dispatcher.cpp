#include "engine/reply_dispatcher.h"

#include "platform/threads/thread.h"

namespace wqj5 {

ReplyDispatcher::ReplyDispatcher(MidiInPort& in, MessageSender& sender, ExchangeState& state,
                                 ReadBuffer& readBuffer)
    : in_(in), sender_(sender), state_(state), readBuffer_(readBuffer) {}

ReplyDispatcher::~ReplyDispatcher() { Stop(); }

void ReplyDispatcher::Start() {
  if (thread_.joinable()) return;
  // Set before the thread starts, as its loop tests the flag first and would otherwise end at
  // once.
  state_.dispatcherRunning.store(1);
  thread_ = platform::StartThread([this] { DispatcherThread(); },
                                  platform::ThreadPriority::kAboveNormal, in_.clock());
}

// The flag is cleared before the take is interrupted, so the woken loop finds it cleared. Must not
// be called on the dispatcher's own thread, which cannot join itself.
void ReplyDispatcher::Stop() {
  state_.dispatcherRunning.store(0);
  if (thread_.joinable()) {
    in_.InterruptTake();
    thread_.join();
  }
}

void ReplyDispatcher::DispatcherThread() {
  while (state_.dispatcherRunning.load() != 0) DispatchReplies();
}

void ReplyDispatcher::DispatchReplies() {
  while (state_.dispatcherRunning.load() != 0) {
    const std::span<const uint8_t> message = in_.TakeMessage();
    if (message.empty()) return;
    // The hold lasts to the end of the pass, so it covers both the interpreting and the freeing of
    // the message.
    const ReplyLedger::NoticeHold hold(state_.replies);
    Interpret(message);
    in_.FreeHead();
  }
}

void ReplyDispatcher::Interpret(std::span<const uint8_t> message) {
  ModelState& models = state_.models;
  ReplyLedger& replies = state_.replies;
  const DeviceMessage m =
      MatchDeviceMessage(message.data(), message.size(), models.activeModel.load());
  switch (m.kind) {
    case DeviceMessageKind::kIgnored:
      return;
    case DeviceMessageKind::kAcknowledge:
      // A refusal is posted as well: it settles the wait, and the worker judges the status.
      replies.Post(ReplyKind::kAcknowledge,
                   [&] { return Reply{static_cast<ReplyStatus>(m.status)}; });
      return;
    case DeviceMessageKind::kDeviceNotice:
      // The device does not ask again and nothing waits for this answer: a failed send is the
      // device's to notice.
      if (answering_) (void)sender_.SendAcknowledge();
      return;
    case DeviceMessageKind::kSuccessReply:
      replies.Post(ReplyKind::kAcknowledge, [] { return Reply{ReplyStatus::kOk}; });
      return;
    case DeviceMessageKind::kReadNoData:
      // Answers a read, but brings no data.
      replies.Post(ReplyKind::kRead, [] { return Reply{ReplyStatus::kBadData}; });
      return;
    case DeviceMessageKind::kReadWrongSource:
      replies.Post(ReplyKind::kRead, [] { return Reply{ReplyStatus::kBadData}; });
      return;
    case DeviceMessageKind::kReadMemoryReply:
      // Unpacked only when the reply is kept for the waiting read, not when it pays a debt.
      replies.Post(ReplyKind::kRead, [&] {
        return Reply{readBuffer_.AcceptReply(m) ? ReplyStatus::kOk : ReplyStatus::kBadData};
      });
      return;
    case DeviceMessageKind::kIdentityRequest:
      // As above: an answer that nothing of the updater waits for.
      if (answering_) (void)sender_.SendIdentityReply();
      return;
    case DeviceMessageKind::kIdentityReply:
      // Stored before the reply is posted, so a worker woken by it already addresses its reads to
      // this model.
      models.reportedModel.store(m.model);
      replies.Post(ReplyKind::kIdentity, [&] { return Reply{ReplyStatus::kOk, m.model}; });
      return;
  }
}

void AbortExchange(ExchangeState& state, MidiOutPort& out, MidiInPort& in) {
  state.dispatcherRunning.store(0);
  out.Close();
  in.Close();
  state.replies.Abort();
}

}  // namespace wqj5
