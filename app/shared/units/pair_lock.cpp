/*
 * Maps the three results of creating a named marker onto a claim: a name already held blocks the
 * pair, a failed creation does not.
 */
#include "app/shared/units/pair_lock.h"

namespace wqj5 {

PairClaim ClaimPair(const std::string& lockName) {
  auto marker = std::make_shared<platform::NamedMarker>();
  switch (marker->Create(lockName)) {
    case platform::NamedMarker::Claim::kCreated:
      return {false, std::move(marker)};
    case platform::NamedMarker::Claim::kAlreadyHeld:
      return {true, nullptr};
    case platform::NamedMarker::Claim::kFailed:
      break;
  }
  return {false, nullptr};
}

}  // namespace wqj5
