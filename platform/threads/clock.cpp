#include "platform/threads/clock.h"

#include <thread>

namespace wqj5::platform {
namespace {

// The steady clock, and the condition variable's own waits.
class SteadyTime final : public TimeSource {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) const override {
    // A wait until the end of time would overflow inside the library's conversion.
    if (deadline == TimePoint::max()) {
      cv.wait(lock, ready);
      return true;
    }
    return cv.wait_until(lock, deadline, ready);
  }
  void SleepUntil(TimePoint until) const override { std::this_thread::sleep_until(until); }
};

const SteadyTime kSteadyTime;

}  // namespace

Clock::Clock(uint32_t divisor, uint32_t factor, const TimeSource* source)
    : divisor_(divisor), factor_(factor), source_(source != nullptr ? source : &kSteadyTime) {}

const Clock& Clock::Real() {
  static const Clock real(1, 1);
  return real;
}

Clock::Duration Clock::Scale(Duration nominal) const { return nominal * factor_ / divisor_; }

}  // namespace wqj5::platform
