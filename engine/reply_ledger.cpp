/*
 * Decides which request an incoming reply answers, although the replies are matched only by kind,
 * order and time. Each kind has an account of debts, one for each send whose reply is still owed.
 * The worker enters a debt with Expect, withdraws it with Unsent if the send failed, and then
 * waits in Wait; Admit settles debts as replies come, and Deliver queues a reply for the waiter.
 * The accounts are guarded by mutex_, which RoundTripWindow, Admit and Deliver do not take
 * themselves: their caller must hold it.
 */
#include "engine/reply_ledger.h"

#include <algorithm>
#include <vector>

namespace wqj5 {

// The margin plus twice the median round trip, raised to the floor and then capped by the send's
// own wait. Samples of 10, 30 and 20 ms have the median 20 and add 40 ms; with an even count the
// upper middle one is taken. The samples are copied because nth_element reorders them.
platform::Clock::Duration ReplyLedger::RoundTripWindow(const Account& a, const Debt& latest) const {
  const platform::Clock::Duration margin = clock_->Scale(kRoundTripMargin);
  platform::Clock::Duration window = margin;
  if (!a.roundTrips.empty()) {
    std::vector<platform::Clock::Duration> sorted(a.roundTrips.begin(), a.roundTrips.end());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    window += 2 * *middle;
  }
  return std::min(std::max<platform::Clock::Duration>(window, kRoundTripFloor),
                  clock_->Scale(latest.wait));
}

// Example: subjects 4 and 5 are owed and 5 is current. A reply inside the round-trip window pays 5
// and is kPaid. One outside it pays 4 and is dropped, and the next then pays 5 as the only debt
// left.
ReplyLedger::Admission ReplyLedger::Admit(ReplyKind kind) {
  Account& a = account(kind);
  const auto now = clock_ != nullptr ? clock_->Now() : platform::Clock::TimePoint{};
  // Debts lie in the order sent, so the expired ones are at the front. Those of the current
  // subject do not expire here.
  while (clock_ != nullptr && !a.owed.empty() && a.owed.front().subject != a.subject &&
         now - a.owed.front().sentAt > clock_->Scale(kForgetAfterWaits * a.owed.front().wait))
    a.owed.pop_front();
  if (a.owed.empty()) {
    ++a.strays;
    return Admission::kStray;
  }
  const Debt& latest = a.owed.back();
  const bool ofLatest = latest.subject == a.subject;
  const bool measured = latest.match == Match::kByRoundTrip;
  // The latest send's own reply, by its round trip, even while older debts are owed.
  const bool byRoundTrip = ofLatest && measured && clock_ != nullptr &&
                           now - latest.sentAt <= RoundTripWindow(a, latest);
  uint64_t paid = 0;
  if (byRoundTrip || a.owed.size() == 1) {
    paid = latest.subject;
    a.owed.pop_back();
  } else {
    paid = a.owed.front().subject;
    a.owed.pop_front();
  }
  if (paid != a.subject) {
    // A late reply to an earlier request: it pays that debt and answers nothing now.
    changed_.notify_all();
    return Admission::kDropped;
  }
  if (clock_ != nullptr) {
    a.answeredAt = now;
    if (measured) {
      // The oldest sample makes room, so the median follows the recent round trips.
      if (a.roundTrips.size() >= kRoundTripSamples) a.roundTrips.pop_front();
      a.roundTrips.push_back(now - a.latestSentAt);
    }
  }
  return Admission::kPaid;
}

// Queues only, without notifying changed_. At the limit the oldest reply gives way.
void ReplyLedger::Deliver(ReplyKind kind, Reply reply) {
  Account& a = account(kind);
  if (a.arrived.size() >= kMaxRemembered) a.arrived.pop_front();
  a.arrived.push_back(reply);
}

void ReplyLedger::BeginOperation() {
  std::lock_guard lock(mutex_);
  ++operation_;
}

// After an answered request, gives the replies to its other sends time to come in: if it was sent
// twice and answered once, one debt is still owed. Debts of earlier operations are not waited for,
// nor is anything when no answer came. True means not aborted, not that all debts are paid.
bool ReplyLedger::Drain(ReplyKind kind, const platform::Clock& clock) {
  std::unique_lock lock(mutex_);
  Account& a = account(kind);
  const auto settled = [&] {
    return aborted_ || std::none_of(a.owed.begin(), a.owed.end(), [&](const Debt& d) {
             return d.operation == operation_ && d.subject == a.subject;
           });
  };
  if (a.answeredAt)
    clock.WaitUntil(lock, changed_, *a.answeredAt + clock.Scale(kDrainAfterAnswer), settled);
  return !aborted_;
}

void ReplyLedger::Expect(ReplyKind kind, std::chrono::milliseconds wait, Subject subject,
                         const platform::Clock& clock, const std::function<void()>& alsoClear,
                         Match match) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
  awaited_ = kind;
  Account& a = account(kind);
  // A reply queued for an earlier request must not answer this one. `alsoClear` runs under the
  // same lock, so both are cleared in one step.
  a.arrived.clear();
  if (alsoClear) alsoClear();
  if (subject == Subject::kNew) {
    ++a.subject;
    a.answeredAt.reset();
    // Earlier subjects were answered before this one is asked. Their sends' replies still owed
    // were probably lost: a request matched in order must not lose its own reply to one of
    // them. A request matched by round trip keeps them, to absorb replies that come late.
    if (match == Match::kInOrder) a.owed.clear();
  }
  if (a.owed.size() >= kMaxRemembered) a.owed.pop_front();
  a.latestSentAt = clock.Now();
  a.owed.push_back({a.subject, wait, a.latestSentAt, match, operation_});
}

void ReplyLedger::Unsent(ReplyKind kind) {
  std::lock_guard lock(mutex_);
  Account& a = account(kind);
  // Takes back the newest debt, so it belongs directly after the Expect whose send failed. The
  // subject number stays advanced.
  if (!a.owed.empty()) a.owed.pop_back();
}

Answer ReplyLedger::Wait(ReplyKind kind, std::chrono::milliseconds timeout,
                         const platform::Clock& clock) {
  // Taken before the lock, so time spent waiting for the mutex counts towards the timeout.
  const auto deadline = clock.DeadlineAfter(timeout);
  std::unique_lock lock(mutex_);
  Account& a = account(kind);
  const bool came =
      clock.WaitUntil(lock, changed_, deadline, [&] { return aborted_ || !a.arrived.empty(); });
  // An abort outranks a reply that has already arrived.
  if (aborted_) return Answer::Aborted();
  if (!came) {
    // Earlier subjects' debts have had this whole wait more: written off.
    std::erase_if(a.owed, [&](const Debt& d) { return d.subject != a.subject; });
    return {};
  }
  const Reply reply = a.arrived.front();
  a.arrived.pop_front();
  return Answer::Of(reply);
}

void ReplyLedger::Abort() {
  std::lock_guard lock(mutex_);
  // Not cleared by any method here: later waits end as aborted at once.
  aborted_ = true;
  changed_.notify_all();
}

uint64_t ReplyLedger::strays(ReplyKind kind) const {
  std::lock_guard lock(mutex_);
  return account(kind).strays;
}

size_t ReplyLedger::owed(ReplyKind kind) const {
  std::lock_guard lock(mutex_);
  return account(kind).owed.size();
}

}  // namespace wqj5
