// An auto-reset event: created unsignalled; Set signals it (a second Set before a wait changes
// nothing, it does not count); a wait that finds it signalled consumes the signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads/clock.h"

namespace wqj5::platform {

// Results of Event::Wait.
enum WaitResult : uint32_t {
  kWaitSignalled = 0,
  kWaitTimedOut = 1,
};

// The event must outlive every Set call: a waiter must not destroy it on waking.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits at most `timeout` (on `clock`) for the event.
  WaitResult Wait(std::chrono::milliseconds timeout, const Clock& clock);
  // Waits for the event until `deadline` on `clock`.
  WaitResult WaitUntil(Clock::TimePoint deadline, const Clock& clock);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace wqj5::platform
