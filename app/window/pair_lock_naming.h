// The name of the lock a window's operation holds: the pair of ports it talks to, named from the
// system's names of both ports (as every program names it), whatever found them.
#pragma once

#include <string>

#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/unit_by_identity.h"
#include "engine/update_controller.h"

namespace wqj5 {

class PairLockNaming {
 public:
  // Operations hold the pair's lock, named in `space`.
  void Enable(MarkerSpace space) {
    space_ = space;
    enabled_ = true;
  }
  bool enabled() const { return enabled_; }
  // The layer that knows the system's names of a pair listed under the classic names; none:
  // the names listed are the system's. It outlives the naming.
  void NameBy(UnitByIdentity& systemNames) { systemNames_ = &systemNames; }
  // The lock of the pair `ports` names; empty when operations hold none.
  std::string NameOf(const PortChoice& ports) const;

 private:
  MarkerSpace space_ = MarkerSpace::kUpdater;
  bool enabled_ = false;
  UnitByIdentity* systemNames_ = nullptr;
};

}  // namespace wqj5
