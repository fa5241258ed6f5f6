// The lock of one unit (its pair of ports), held for an operation's whole length, so that no
// other updater, window or wqj5, talks to the unit meanwhile. The lock is a named marker whose
// name the programs choose for themselves.
#pragma once

#include <mutex>
#include <string>

#include "platform/markers/named_marker.h"

namespace wqj5 {

class UnitLock {
 public:
  // 0, as built: no lock, and every claim succeeds.
  // Between operations: the next claim takes this name.
  void Set(int unit, std::string name) {
    std::lock_guard lock(mutex_);
    unit_ = unit;
    name_ = std::move(name);
  }
  int unit() const {
    std::lock_guard lock(mutex_);
    return unit_;
  }

  // False only when another updater holds the lock. Without a private folder to keep it in
  // there is nothing to claim, and the claim succeeds as it would without a lock.
  bool Claim();
  // From any thread; nothing when not held.
  void Release();

 private:
  int unit_ = 0;
  std::string name_;
  mutable std::mutex mutex_;
  platform::NamedMarker marker_;
};

}  // namespace wqj5
