#include "engine/unit_identification.h"

#include "engine/device_identity.h"
#include "engine/exchange.h"
#include "engine/exchange_state.h"
#include "engine/message_sender.h"
#include "engine/reply_dispatcher.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "midi/port_result.h"

namespace wqj5 {
namespace {

// The asking shows nothing: its outcome is the answer.
class Unobserved final : public OperationObserver {
 public:
  void OnEvent(const OperationEvent& /*event*/) override {}
};

}  // namespace

// The flag stays set, so a Stop that comes before Begin is not lost: Begin then refuses.
void AskingStop::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (exchange_ != nullptr) exchange_->Abort();
  if (replies_ != nullptr) replies_->Abort();
}

bool AskingStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool AskingStop::Begin(Exchange* exchange, ReplyLedger* replies) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  exchange_ = exchange;
  replies_ = replies;
  return true;
}

// Stop uses the pointers under the same mutex, so once this returns no Stop can reach the exchange
// or the ledger, which die with AskIdentity's frame.
void AskingStop::End() {
  std::lock_guard lock(mutex_);
  exchange_ = nullptr;
  replies_ = nullptr;
}

IdentityAnswer AskIdentity(platform::MidiTransport& transport, const std::string& inKey,
                           const std::string& outKey, const platform::Clock& clock,
                           AskingStop* stop) {
  // Declared in the order an update session builds them; taken down in reverse, the dispatcher
  // first.
  MidiInPort in(transport, clock);
  MidiOutPort out(transport, clock);
  ExchangeState state;
  MessageSender sender(out, state.models);
  ReadBuffer readBuffer;
  ReplyDispatcher dispatcher(in, sender, state, readBuffer);
  Unobserved observer;
  Exchange exchange(observer, in, out, state, clock);

  // Until the pair has answered as the unit it gets the identity request and nothing else.
  out.SetNeverReset(true);
  if (outKey.empty() || inKey.empty() || !PortSucceeded(out.OpenKey(outKey)))
    return IdentityAnswer::kCannotOpen;
  in.setDeviceKey(inKey);
  if (!PortSucceeded(in.StartReceiving())) return IdentityAnswer::kCannotOpen;
  dispatcher.SetAnswering(false);
  dispatcher.Start();
  state.replies.BeginOperation();
  StepOutcome outcome = StepOutcome::Aborted();
  if (stop == nullptr || stop->Begin(&exchange, &state.replies)) {
    outcome = IdentifyDevice(exchange, sender);
    if (stop != nullptr) stop->End();
  }
  dispatcher.Stop();
  in.Close();
  (void)out.Close();
  if (outcome.kind == StepOutcome::Kind::kAborted) return IdentityAnswer::kStopped;
  if (outcome.done()) return IdentityAnswer::kUnit;
  switch (outcome.failure) {
    case Reason::kUnitStatus:
    case Reason::kWrongDevice:
      return IdentityAnswer::kOther;
    case Reason::kNoReply:
    case Reason::kPortGone:
      return IdentityAnswer::kSilent;
    default:
      return IdentityAnswer::kCannotOpen;
  }
}

}  // namespace wqj5
