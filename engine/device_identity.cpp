#include "engine/device_identity.h"

#include "engine/timing.h"

namespace wqj5 {

StepOutcome IdentifyDevice(Exchange& exchange, MessageSender& sender, int attempts) {
  exchange.Report(PhaseBegun{Phase::kIdentify});
  // Every identity request asks the same question, so a reply to any of them answers it: they
  // are one subject, and no earlier request's reply is awaited before the next.
  const RequestRules rules{ReplyKind::kIdentity, Timing::kIdentityWait,
                           ReplyLedger::Subject::kRepeat};
  Answer answer;
  while (attempts > 0) {
    --attempts;
    if (exchange.aborted()) return StepOutcome::Aborted();
    answer = exchange.Request(rules, [&sender] { return sender.SendIdentityRequest(); });
    if (answer.kind == Answer::Kind::kNotSent)
      return StepOutcome::NoAnswer(Request::kIdentity, answer);
    if (answer.kind != Answer::Kind::kTimedOut) break;
    // A device whose port has gone cannot answer a request asked again.
    if (attempts == 0 || answer.portGone) return StepOutcome::NoAnswer(Request::kIdentity, answer);
    if (!exchange.Pause(Timing::kIdentityPause)) return StepOutcome::Aborted();
  }
  if (answer.aborted()) return StepOutcome::Aborted();
  if (answer.reply.status != ReplyStatus::kOk)
    return StepOutcome::Status(Request::kIdentity, answer.reply.status);
  ModelState& models = exchange.state().models;
  models.activeModel.store(answer.reply.model);
  if (!IsAllowedModel(models.activeModel.load()))
    return StepOutcome::Failed(Request::kIdentity, Reason::kWrongDevice);
  return StepOutcome::Done();
}

}  // namespace wqj5
