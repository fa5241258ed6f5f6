/*
 * Supplies the shared real-time clock and scales nominal durations before sleeping.
 */
#include "platform/clock.h"

#include <thread>

namespace wqj5::platform {

const Clock& Clock::Real() {
  static const Clock real(1, 1);
  return real;
}

// With divisor 100 and factor 1, 2000 ms becomes 20 ms.
Clock::Duration Clock::Scale(Duration nominal) const { return nominal * factor_ / divisor_; }

void Clock::Sleep(Duration nominal) const { std::this_thread::sleep_for(Scale(nominal)); }

TimerCaps TimerCapabilities() { return TimerCaps{1, 1000000}; }

}  // namespace wqj5::platform
