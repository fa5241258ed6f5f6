// The input port's first-in first-out queue of received SysEx buffers. The MIDI delivery thread
// appends; the dispatcher reads the head and frees it. Each entry keeps its own length.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "platform/threads/clock.h"

namespace wqj5 {

class SysExQueue {
 public:
  // Appends a copy of `bytes`. Returns false, and queues nothing, when the copy cannot be made.
  bool Append(std::span<const uint8_t> bytes) noexcept;
  // The oldest entry, or an empty span when the queue is empty. The bytes stay valid until
  // FreeHead, whatever is appended meanwhile.
  std::span<const uint8_t> Head() const;
  // Drops the oldest entry; nothing when empty.
  void FreeHead();
  size_t size() const;
  // Waits until every entry queued so far has been freed, at most until `deadline`; true when
  // the queue is empty.
  bool WaitUntilEmpty(platform::Clock::TimePoint deadline, const platform::Clock& clock) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable emptied_;
  std::deque<std::vector<uint8_t>> entries_;
};

}  // namespace wqj5
