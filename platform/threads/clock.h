// The one clock through which every wait and sleep of the updater goes.
//
// Durations are written in the program's own milliseconds. The product runs on Clock::Real(),
// which waits exactly that long; nothing at run time can change it. Tests build a clock with a
// divisor so that the same code runs its long time-outs in a fraction of the time, or a clock
// on a time source of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace wqj5::platform {

// Where a clock's time comes from, and how a wait on it passes. The steady clock is the only
// source of the program; tests may put a source of their own in its place.
class TimeSource {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~TimeSource() = default;
  virtual TimePoint Now() const = 0;
  // Waits on `cv`, `lock` held on entry and on return, until `ready()` or `deadline`
  // (TimePoint::max() for none); returns what `ready()` last returned.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& ready) const = 0;
  virtual void SleepUntil(TimePoint until) const = 0;
  // A thread that waits on this source is started (on the starting thread, before it runs),
  // runs (its first step) and ends (its last step).
  virtual void ThreadStarting() const {}
  virtual void ThreadRunning() const {}
  virtual void ThreadEnded() const {}
};

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // Real time: one nominal millisecond is one millisecond.
  static const Clock& Real();

  // A clock on which every duration is `divisor` times shorter. For tests only.
  static Clock ScaledDown(uint32_t divisor) { return Clock(divisor == 0 ? 1 : divisor, 1); }
  // A clock on which every duration is `factor` times longer: for tests that must show that a
  // wait ends by its signal, not by its bound.
  static Clock Stretched(uint32_t factor) { return Clock(1, factor == 0 ? 1 : factor); }
  // A clock that takes its time and its waits from `source`, which outlives it. For tests only.
  static Clock On(const TimeSource& source) { return Clock(1, 1, &source); }

  // Nominal durations may be finer than milliseconds (a link's time on the wire).
  Duration Scale(Duration nominal) const;
  TimePoint Now() const { return source_->Now(); }
  TimePoint DeadlineAfter(Duration nominal) const { return Now() + Scale(nominal); }
  void Sleep(Duration nominal) const { source_->SleepUntil(DeadlineAfter(nominal)); }
  void SleepUntil(TimePoint until) const { source_->SleepUntil(until); }

  // Waits on `cv` (with `lock` held) until `ready()` or `deadline`; returns `ready()`.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) const {
    return source_->WaitUntil(lock, cv, deadline, ready);
  }
  // The same without a bound.
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            const std::function<bool()>& ready) const {
    source_->WaitUntil(lock, cv, TimePoint::max(), ready);
  }
  const TimeSource& source() const { return *source_; }

 private:
  Clock(uint32_t divisor, uint32_t factor, const TimeSource* source = nullptr);
  uint32_t divisor_;
  uint32_t factor_;
  const TimeSource* source_;
};

}  // namespace wqj5::platform
