// A device-side sink for the loopback bus that records every message that reaches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace wqj5::testing_support {

class Recorder {
 public:
  using Bytes = std::vector<uint8_t>;

  void OnLong(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(bytes.begin(), bytes.end());
    changed_.notify_all();
  }

  std::vector<Bytes> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits (at most 10 s) until `count` messages have arrived.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return messages_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> messages_;
};

}  // namespace wqj5::testing_support
