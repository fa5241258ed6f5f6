// The lock of a pair of ports, claimed before anything is sent to the pair: its identity request
// as much as an operation. A pair whose lock another updater holds gets nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/markers/named_marker.h"

namespace wqj5 {

struct PairClaim {
  bool inUse = false;  // another updater holds the lock
  // The claim, held until the last copy goes; null when in use, or where there is nowhere to
  // keep a lock (the pair is then used as it would be without one).
  std::shared_ptr<platform::NamedMarker> marker;
};

PairClaim ClaimPair(const std::string& lockName);

}  // namespace wqj5
