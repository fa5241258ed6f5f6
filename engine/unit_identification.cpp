#include "engine/unit_identification.h"

#include "engine/device_identity.h"
#include "engine/exchange.h"
#include "engine/exchange_state.h"
#include "engine/message_sender.h"
#include "engine/reply_dispatcher.h"
#include "engine/string_table.h"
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

IdentityAnswer AskIdentity(platform::MidiTransport& transport, const std::string& inKey,
                           const std::string& outKey, const platform::Clock& clock) {
  // Declared in the order an update session builds them; taken down in reverse, the dispatcher
  // first.
  CMidiInPort in(transport, clock);
  CMidiOutPort out(transport, clock);
  ExchangeState state;
  MessageSender sender(out, state.models);
  ReadBuffer readBuffer;
  ReplyDispatcher dispatcher(in, sender, state, readBuffer);
  Unobserved observer;
  Exchange exchange(observer, in, out, state, clock);

  if (outKey.empty() || inKey.empty() || !PortSucceeded(out.OpenKey(outKey)))
    return IdentityAnswer::kCannotOpen;
  in.setDeviceKey(inKey);
  if (!PortSucceeded(in.StartReceiving())) return IdentityAnswer::kCannotOpen;
  dispatcher.SetAnswering(false);
  dispatcher.Start();
  state.replies.BeginOperation();
  const StepOutcome outcome = IdentifyDevice(exchange, sender);
  dispatcher.Stop();
  in.Close();
  (void)out.Close();
  if (outcome.done()) return IdentityAnswer::kUnit;
  switch (outcome.stringId) {
    case IDS_ILLEGAL_DEVICE:
      return IdentityAnswer::kOther;
    case IDS_TIMEOUT_1:
      return IdentityAnswer::kSilent;
    default:
      return IdentityAnswer::kCannotOpen;
  }
}

}  // namespace wqj5
