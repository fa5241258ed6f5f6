#include "app/shared/units/instance_numbering.h"

#include <cstdint>
#include <cstdio>

#include "app/shared/text/string_table.h"
#include "app/shared/units/discovery.h"

namespace wqj5 {

namespace {

// Put before the demo's marker names.
constexpr const char* kDemoPrefix = "Demo of ";

std::string InSpace(const std::string& name, MarkerSpace space) {
  return space == MarkerSpace::kDemo ? kDemoPrefix + name : name;
}

}  // namespace

std::string InstanceMarkerName(int n, MarkerSpace space) { return InSpace(InstanceName(n), space); }

int ClaimInstanceNumber(platform::NamedMarker& marker, MarkerSpace space) {
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    // A name in use, or one that cannot be created, counts as taken.
    if (marker.Create(InstanceMarkerName(n, space)) == platform::NamedMarker::Claim::kCreated)
      return n;
  }
  return 0;
}

std::string UnitLockName(int copy, MarkerSpace space) {
  return InSpace(InstanceName(1) + " unit " + std::to_string(copy), space);
}

std::string PortsLockName(const std::string& inName, const std::string& outName,
                          MarkerSpace space) {
  const UnitSearch search = FindUnits({inName}, {outName});
  if (search.units.size() == 1) return UnitLockName(search.units.front().copy, space);
  // FNV-1a, 64 bits, of the names with a byte between them that no name holds.
  uint64_t digest = 0xCBF29CE484222325ULL;
  std::string both = inName;
  both += '\0';
  both += outName;
  for (const char ch : both) {
    digest ^= static_cast<unsigned char>(ch);
    digest *= 0x100000001B3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(digest));
  return InSpace(InstanceName(1) + " ports " + hex, space);
}

std::string RefusalText() {
  return FormatText("It is forbidden to launch more than %d instance of this application.",
                    MAX_INSTANCES);
}

}  // namespace wqj5
