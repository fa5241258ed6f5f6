/*
 * Claims and drops the unit's marker under one mutex; unit 0 claims without touching it.
 */
#include "engine/unit_lock.h"

namespace wqj5 {

bool UnitLock::Claim() {
  if (unit_ == 0) return true;
  std::lock_guard lock(mutex_);
  return marker_.Create(name_) != platform::NamedMarker::Claim::kAlreadyHeld;
}

void UnitLock::Release() {
  std::lock_guard lock(mutex_);
  marker_ = platform::NamedMarker();
}

}  // namespace wqj5
