// The one clock through which every wait and sleep of the updater goes.
//
// Durations are written in the program's own milliseconds. The product runs on Clock::Real(),
// which waits exactly that long; nothing at run time can change it. Tests build a clock with a
// divisor so that the same code runs its long time-outs in a fraction of the time.
#pragma once

#include <chrono>
#include <cstdint>

namespace wqj5::platform {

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

  // Nominal durations may be finer than milliseconds (a link's time on the wire).
  Duration Scale(Duration nominal) const;
  TimePoint Now() const { return std::chrono::steady_clock::now(); }
  TimePoint DeadlineAfter(Duration nominal) const { return Now() + Scale(nominal); }
  void Sleep(Duration nominal) const;

 private:
  Clock(uint32_t divisor, uint32_t factor) : divisor_(divisor), factor_(factor) {}
  uint32_t divisor_;
  uint32_t factor_;
};

// Resolution limits of the periodic timer service, in milliseconds.
struct TimerCaps {
  uint32_t periodMin;
  uint32_t periodMax;
};
TimerCaps TimerCapabilities();

}  // namespace wqj5::platform
