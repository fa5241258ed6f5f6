/*
 * Passes byte messages from an appending thread to a reader in order of arrival, all under one
 * mutex. The reader takes Head, uses the bytes in place, then calls FreeHead, which wakes waiters
 * once nothing is left.
 */
#include "midi/sysex_queue.h"

#include <new>

namespace wqj5 {

bool SysExQueue::Append(std::span<const uint8_t> bytes) noexcept {
  try {
    // Copied before locking, so that a long message does not hold up the reader.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(copy));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::span<const uint8_t> SysExQueue::Head() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return {};
  // The span outlives the lock: appending to a deque does not move its existing elements.
  return entries_.front();
}

void SysExQueue::FreeHead() {
  bool emptied = false;
  {
    std::lock_guard lock(mutex_);
    if (!entries_.empty()) entries_.pop_front();
    emptied = entries_.empty();
  }
  // Outside the lock, so that a waiter does not wake only to wait for it.
  if (emptied) emptied_.notify_all();
}

size_t SysExQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool SysExQueue::WaitUntilEmpty(platform::Clock::TimePoint deadline,
                                const platform::Clock& clock) const {
  std::unique_lock lock(mutex_);
  return clock.WaitUntil(lock, emptied_, deadline, [this] { return entries_.empty(); });
}

}  // namespace wqj5
