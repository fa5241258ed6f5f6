#include "app/instance_numbering.h"

#include "app/discovery.h"
#include "engine/string_table.h"

namespace wqj5 {

int ClaimInstanceNumber(platform::NamedMarker& marker) {
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    // A name in use, or one that cannot be created, counts as taken.
    if (marker.Create(InstanceName(n)) == platform::NamedMarker::Claim::kCreated) return n;
  }
  return 0;
}

std::string RefusalText() {
  return FormatText("It is forbidden to launch more than %d instance of this application.",
                    MAX_INSTANCES);
}

}  // namespace wqj5
