#include "engine/reply_ledger.h"

namespace wqj5 {

bool ReplyLedger::Admit(ReplyKind kind) {
  Account& a = account(kind);
  if (a.owed.empty()) {
    ++a.strays;
    return true;
  }
  const uint64_t paid = a.owed.front().subject;
  a.owed.pop_front();
  if (paid == a.subject) return true;
  // A late reply to an earlier request: it pays that debt and answers nothing now. It may have
  // been the current request's own reply, though, if that earlier request was lost.
  a.suspect = a.subject;
  changed_.notify_all();
  return false;
}

void ReplyLedger::Deliver(ReplyKind kind, Reply reply) {
  Account& a = account(kind);
  if (a.arrived.size() >= kMaxRemembered) a.arrived.pop_front();
  a.arrived.push_back(reply);
}

void ReplyLedger::MarkOverdue(Account& a, platform::Clock::TimePoint now,
                              const platform::Clock& clock) {
  for (Debt& d : a.owed)
    if (d.subject == a.subject && !d.dueBy) d.dueBy = now + clock.Scale(d.wait);
}

void ReplyLedger::Expect(ReplyKind kind, std::chrono::milliseconds wait, Subject subject,
                         const platform::Clock& clock, const std::function<void()>& alsoClear) {
  std::lock_guard lock(mutex_);
  Account& a = account(kind);
  a.arrived.clear();
  if (alsoClear) alsoClear();
  if (subject == Subject::kNew) {
    // Whatever the previous subject still owes is awaited from now on, not by its own wait.
    MarkOverdue(a, clock.Now(), clock);
    ++a.subject;
  }
  if (a.owed.size() >= kMaxRemembered) a.owed.pop_front();
  a.owed.push_back({a.subject, wait, std::nullopt});
}

void ReplyLedger::Unsent(ReplyKind kind) {
  std::lock_guard lock(mutex_);
  Account& a = account(kind);
  if (!a.owed.empty()) a.owed.pop_back();
}

Answer ReplyLedger::Wait(ReplyKind kind, std::chrono::milliseconds timeout,
                         const platform::Clock& clock) {
  const auto deadline = clock.DeadlineAfter(timeout);
  std::unique_lock lock(mutex_);
  Account& a = account(kind);
  const bool came =
      clock.WaitUntil(lock, changed_, deadline, [&] { return aborted_ || !a.arrived.empty(); });
  if (aborted_) return Answer::Aborted();
  const auto now = clock.Now();
  MarkOverdue(a, now, clock);
  if (!came) {
    // Earlier subjects' debts have had their drain and now this whole wait: written off.
    std::erase_if(a.owed, [&](const Debt& d) { return d.subject != a.subject; });
    return {};
  }
  const Reply reply = a.arrived.front();
  a.arrived.pop_front();
  return Answer::Of(reply);
}

bool ReplyLedger::Drain(ReplyKind kind, bool keepOverdue, const platform::Clock& clock) {
  std::unique_lock lock(mutex_);
  Account& a = account(kind);
  MarkOverdue(a, clock.Now(), clock);
  while (!aborted_ && !a.owed.empty()) {
    const size_t before = a.owed.size();
    const auto dueBy = a.owed.front().dueBy.value_or(clock.Now());
    clock.WaitUntil(lock, changed_, dueBy, [&] { return aborted_ || a.owed.size() != before; });
    if (aborted_ || a.owed.size() != before) continue;
    if (keepOverdue && a.owed.front().subject != a.suspect) break;
    a.owed.pop_front();  // never came: lost
  }
  return !aborted_;
}

void ReplyLedger::Abort() {
  std::lock_guard lock(mutex_);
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
