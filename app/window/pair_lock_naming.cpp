/*
 * Builds a lock name from the listed port names, or from the system's names once a UnitByIdentity
 * is set.
 */
#include "app/window/pair_lock_naming.h"

namespace wqj5 {

std::string PairLockNaming::NameOf(const PortChoice& ports) const {
  if (!enabled_) return {};
  if (systemNames_ == nullptr) return PortsLockName(ports.inName, ports.outName, space_);
  const auto [inName, outName] = systemNames_->SystemNames(ports.inKey, ports.outKey);
  return PortsLockName(inName, outName, space_);
}

}  // namespace wqj5
