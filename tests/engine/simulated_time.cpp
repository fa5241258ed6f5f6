#include "simulated_time.h"

#include <algorithm>

namespace wqj5::testing_support {

using std::chrono::milliseconds;

namespace {
// The source that the calling thread takes part in, if any.
thread_local const SimulatedTime* memberOf = nullptr;
}  // namespace

bool SimulatedTime::Member() const { return memberOf == this; }

SimulatedTime::TimePoint SimulatedTime::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::nanoseconds SimulatedTime::Elapsed() const {
  std::lock_guard lock(mutex_);
  return now_ - Origin();
}

int SimulatedTime::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void SimulatedTime::ThreadStarting() const {
  std::lock_guard lock(mutex_);
  ++threads_;
}

void SimulatedTime::ThreadRunning() const { memberOf = this; }

void SimulatedTime::ThreadEnded() const {
  memberOf = nullptr;
  std::lock_guard lock(mutex_);
  --threads_;
  Decide();
}

void SimulatedTime::Attach() const {
  {
    std::lock_guard lock(mutex_);
    ++attached_;
  }
  ThreadStarting();
  ThreadRunning();
}

void SimulatedTime::Detach() const {
  {
    std::lock_guard lock(mutex_);
    --attached_;
  }
  ThreadEnded();
}

void SimulatedTime::Decide() const {
  if (waiting_.empty() || static_cast<int>(waiting_.size()) < threads_) return;
  // Every thread waits, so none holds a waiter's lock unless it does not take part: then the
  // condition is not tested now, and that waiter tests it itself.
  bool woke = false;
  for (Waiter* w : waiting_) {
    if (w->go) {
      woke = true;
      continue;
    }
    std::unique_lock own(*w->mutex, std::try_to_lock);
    if (!own.owns_lock() || (*w->ready)()) {
      w->go = true;
      w->wake.notify_one();
      woke = true;
    }
  }
  if (woke) return;
  // No condition can change without time: move the clock to the earliest deadline.
  TimePoint next = TimePoint::max();
  for (const Waiter* w : waiting_) next = std::min(next, w->deadline);
  if (next == TimePoint::max()) return;  // every wait is unbounded: nothing will ever happen
  now_ = std::max(now_, next);
  for (Waiter* w : waiting_) {
    if (w->deadline <= now_) {
      w->go = true;
      w->wake.notify_one();
    }
  }
}

bool SimulatedTime::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                              TimePoint deadline, const std::function<bool()>& ready) const {
  // A thread that does not take part takes part while it waits.
  const bool guest = !Member();
  std::unique_lock s(mutex_);
  if (guest) ++threads_;
  bool met = false;
  for (;;) {
    s.unlock();
    met = ready();
    s.lock();
    if (met || now_ >= deadline) break;
    Waiter self{deadline, lock.mutex(), &ready, {}, false};
    const auto at = waiting_.insert(waiting_.end(), &self);
    lock.unlock();
    Decide();
    // While no thread is attached, a thread that does not take part may be acting: the
    // condition is then also tested every 100 µs, so that its notifications are not lost.
    while (!self.go)
      if (self.wake.wait_for(s, std::chrono::microseconds(100)) == std::cv_status::timeout &&
          attached_ == 0)
        break;
    waiting_.erase(at);
    // The lock order is the caller's lock first.
    s.unlock();
    lock.lock();
    s.lock();
  }
  if (guest) --threads_;
  return met;
}

void SimulatedTime::SleepUntil(TimePoint until) const {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  WaitUntil(lock, cv, until, [] { return false; });
}

}  // namespace wqj5::testing_support
