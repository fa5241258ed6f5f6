#include "engine/unit_lock.h"

namespace wqj5 {

bool UnitLock::Claim() {
  std::lock_guard lock(mutex_);
  if (unit_ == 0) return true;
  return marker_.Create(name_) != platform::NamedMarker::Claim::kAlreadyHeld;
}

void UnitLock::Release() {
  std::lock_guard lock(mutex_);
  marker_ = platform::NamedMarker();
}

}  // namespace wqj5
