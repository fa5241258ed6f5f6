// Simulated time for tests: a time source on which every wait of the updater, the bus and the
// emulator passes in virtual time, which moves on only when every thread that takes part waits.
// A 30 s time-out then costs no real time, and a run is repeatable: what happens at one virtual
// instant is finished before the clock moves to the next.
//
// How it knows that every thread waits: a waiting thread does not sleep on its own condition
// variable but on one of the source's, so that only the source wakes it. When the last thread
// that takes part begins to wait, the source tests each waiter's condition itself (under the
// waiter's own lock, which the waiter has released) and wakes those whose condition is met;
// when none is, nothing can change any more without time, and the clock moves to the earliest
// deadline. A thread takes part from its start through StartThread on this clock, between
// Attach and Detach, and while it waits. While no thread is attached, a thread that does not
// take part may be acting (a test taking its objects down), so a waiter then also tests its
// condition every 100 µs of real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "platform/threads/clock.h"

namespace wqj5::testing_support {

class SimulatedTime final : public platform::TimeSource {
 public:
  SimulatedTime() = default;
  SimulatedTime(const SimulatedTime&) = delete;
  SimulatedTime& operator=(const SimulatedTime&) = delete;

  TimePoint Now() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) const override;
  void SleepUntil(TimePoint until) const override;
  void ThreadStarting() const override;
  void ThreadRunning() const override;
  void ThreadEnded() const override;

  // The calling thread takes part until Detach: the clock waits for it while it runs.
  void Attach() const;
  void Detach() const;

  // Where virtual time begins.
  static TimePoint Origin() { return TimePoint(std::chrono::hours(1)); }
  // Virtual time since the source was made.
  std::chrono::nanoseconds Elapsed() const;
  // Threads that take part now (started and not ended, attached, waiting).
  int threads() const;

 private:
  struct Waiter {
    TimePoint deadline;
    std::mutex* mutex;  // the waiter's own, released while it waits
    const std::function<bool()>* ready;
    std::condition_variable wake;
    bool go = false;
  };
  // With every thread waiting: wakes those whose condition is met, or else moves the clock to
  // the earliest deadline and wakes those whose wait ends there.
  void Decide() const;
  // Whether the calling thread takes part.
  bool Member() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable TimePoint now_ = Origin();
  mutable int threads_ = 0;
  mutable int attached_ = 0;
  mutable std::list<Waiter*> waiting_;
};

}  // namespace wqj5::testing_support
