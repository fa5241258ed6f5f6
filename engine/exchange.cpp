#include "engine/exchange.h"

#include "engine/message_sender.h"
#include "engine/timing.h"

namespace wqj5 {
StepOutcome StepOutcome::NoAnswer(Request request, const Answer& answer) {
  if (answer.kind == Answer::Kind::kNotSent) {
    StepOutcome outcome = Failed(request, Reason::kNotSent);
    outcome.serviceError = answer.sendError;
    return outcome;
  }
  return Failed(request, answer.portGone ? Reason::kPortGone : Reason::kNoReply);
}

Exchange::Exchange(OperationObserver& observer, MidiInPort& in, MidiOutPort& out,
                   ExchangeState& state, const platform::Clock& clock)
    : observer_(observer), in_(in), out_(out), state_(state), clock_(clock) {}

bool Exchange::PortGone(bool sendFailed) const {
  if (sendFailed && out_.lastError() == platform::MidiError::kPortGone) return true;
  // Gone only where the service's list was read and the port is not in it: a list that could
  // not be read (a client that could not be created under load) says nothing of the cable.
  const platform::Listing out = out_.Present();
  const platform::Listing in = in_.Present();
  if (out == platform::Listing::kAbsent || in == platform::Listing::kAbsent) return true;
  if ((out == platform::Listing::kUnknown || in == platform::Listing::kUnknown) &&
      trace_ != nullptr)
    trace_->Line(traceName_ + " the port list could not be read; the ports count as present");
  return false;
}

void Exchange::SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer) {
  std::lock_guard lock(pauseMutex_);
  pauseObserver_ = std::move(observer);
}

void Exchange::SetTrace(platform::TraceLog* trace, std::string name, EventLine line) {
  trace_ = trace;
  traceName_ = std::move(name);
  traceLine_ = line != nullptr ? line : &Describe;
}

void Exchange::Abort() {
  {
    std::lock_guard lock(pauseMutex_);
    aborted_.store(true);
  }
  pauseWake_.notify_all();
}

void Exchange::Report(const OperationEvent& event) {
  if (aborted()) return;
  if (const auto* begun = std::get_if<PhaseBegun>(&event)) phase_.store(begun->phase);
  if (trace_ != nullptr) trace_->Line(traceName_ + " " + traceLine_(event));
  observer_.OnEvent(event);
}

void Exchange::ReportUntraced(const OperationEvent& event) {
  if (!aborted()) observer_.OnEvent(event);
}

void Exchange::Settle() { in_.WaitUntilHandled(Timing::kSettleLimit); }

Answer Exchange::Request(const RequestRules& rules, const std::function<int32_t()>& send,
                         const std::function<void()>& alsoClear) {
  ReplyLedger& replies = state_.replies;
  if (aborted()) return Answer::Aborted();
  if (rules.subject == ReplyLedger::Subject::kNew &&
      rules.match == ReplyLedger::Match::kByRoundTrip && !replies.Drain(rules.kind, clock_))
    return Answer::Aborted();
  // A reply that has already reached the port (a duplicate right behind the last one) is
  // handled now, so that it is dropped below rather than taken for this request.
  Settle();
  replies.Expect(rules.kind, rules.wait, rules.subject, clock_, alsoClear, rules.match);
  if (!MessageSent(send())) {
    // The port did not take the request: no reply is owed, and none is waited for.
    replies.Unsent(rules.kind);
    const Answer answer =
        aborted() ? Answer::Aborted()
                  : Answer{Answer::Kind::kNotSent, {}, PortGone(true), out_.lastError()};
    TraceAnswer(rules.kind, answer, rules.wait);
    return answer;
  }
  return WaitAgain(rules.kind, rules.wait);
}

Answer Exchange::WaitAgain(ReplyKind kind, std::chrono::milliseconds timeout) {
  if (aborted()) return Answer::Aborted();
  if (waitObserver_) waitObserver_(kind);
  Answer answer = state_.replies.Wait(kind, timeout, clock_);
  // A reply the dispatcher took after the abort must not look like the device's answer.
  if (aborted()) answer = Answer::Aborted();
  if (answer.kind == Answer::Kind::kTimedOut) answer.portGone = PortGone(false);
  TraceAnswer(kind, answer, timeout);
  return answer;
}

void Exchange::TraceAnswer(ReplyKind kind, const Answer& answer, std::chrono::milliseconds wait) {
  if (trace_ == nullptr) return;
  static constexpr const char* kKinds[] = {"identity", "acknowledge", "read"};
  std::string line = traceName_ + " answer " + kKinds[static_cast<size_t>(kind)] + ": ";
  switch (answer.kind) {
    case Answer::Kind::kReply:
      line += "status " + std::to_string(static_cast<int>(answer.reply.status));
      if (kind == ReplyKind::kIdentity) {
        char model[16];
        std::snprintf(model, sizeof model, " model %02X", answer.reply.model);
        line += model;
      }
      break;
    case Answer::Kind::kTimedOut:
      line += "none within " + std::to_string(wait.count()) + " ms";
      break;
    case Answer::Kind::kAborted:
      line += "aborted";
      break;
    case Answer::Kind::kNotSent:
      line += "the port did not take the request (";
      line += platform::MidiErrorText(answer.sendError);
      line += ")";
      break;
  }
  if (answer.portGone) line += "; a port of the device has left the system";
  trace_->Line(line);
}

bool Exchange::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(pauseMutex_);
  if (pauseObserver_) {
    auto observer = pauseObserver_;
    lock.unlock();
    observer(duration);
    lock.lock();
  }
  clock_.WaitUntil(lock, pauseWake_, clock_.DeadlineAfter(duration), [this] { return aborted(); });
  return !aborted();
}

}  // namespace wqj5
