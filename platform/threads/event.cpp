#include "platform/threads/event.h"

namespace wqj5::platform {

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  // Outside the lock, so that the waiter does not wake only to wait for it.
  cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

WaitResult Event::Wait(std::chrono::milliseconds timeout, const Clock& clock) {
  return WaitUntil(clock.DeadlineAfter(timeout), clock);
}

WaitResult Event::WaitUntil(Clock::TimePoint deadline, const Clock& clock) {
  std::unique_lock lock(mutex_);
  if (!clock.WaitUntil(lock, cv_, deadline, [this] { return signalled_; })) return kWaitTimedOut;
  signalled_ = false;
  return kWaitSignalled;
}

}  // namespace wqj5::platform
