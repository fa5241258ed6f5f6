#include "app/shared/units/instance_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/units/discovery.h"
#include "marker_helpers.h"

namespace wqj5 {
namespace {

std::vector<std::string> Names(std::initializer_list<int> numbers) {
  std::vector<std::string> names;
  for (int n : numbers) names.push_back(InstanceName(n));
  return names;
}

int ClaimHere() {
  platform::NamedMarker marker;
  return ClaimInstanceNumber(marker);
}

// One test, so that no two of these scenarios run at once and see each other's markers.
TEST(InstanceNumbering, CopiesTakeTheSmallestFreeNumber) {
  const PrivateMarkers markers;
  ASSERT_EQ(platform::NamedMarker::Folder(), markers.folder());
  {
    SCOPED_TRACE("the first copy is 1, the second 2");
    Holder first({"--claim"});
    EXPECT_EQ(first.Line(), "1");
    Holder second({"--claim"});
    EXPECT_EQ(second.Line(), "2");
  }
  {
    SCOPED_TRACE("with 1 and 3 held the next is 2");
    Holder holder(Names({1, 3}));
    EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(ClaimHere(), 2);
  }
  {
    SCOPED_TRACE("a killed holder frees its number, even while copy 2 runs");
    Holder first({"--claim"});
    EXPECT_EQ(first.Line(), "1");
    Holder second({"--claim"});
    EXPECT_EQ(second.Line(), "2");
    first.Kill();
    EXPECT_EQ(ClaimHere(), 1);
  }
  {
    SCOPED_TRACE("all twenty held: refused");
    Holder holder(Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(ClaimHere(), 0);
    EXPECT_EQ(RefusalText(),
              "It is forbidden to launch more than 20 instance of this application.");
  }
  {
    // A demo left open, its emulated unit being written, and another program's "unit 1".
    SCOPED_TRACE("the demo's copies and unit locks, and other programs' markers, are apart");
    Holder others(
        {InstanceMarkerName(1, MarkerSpace::kDemo), UnitLockName(1, MarkerSpace::kDemo), "unit 1"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(others.Line(), "held");
    EXPECT_EQ(ClaimHere(), 1);
    platform::NamedMarker unit;
    EXPECT_EQ(unit.Create(UnitLockName(1)), platform::NamedMarker::Claim::kCreated);
    EXPECT_EQ(UnitLockName(1), "TAVO WQJ-5 System v1.20 Updater unit 1");
  }
  {
    SCOPED_TRACE("a name held by another process is taken");
    platform::NamedMarker mine;
    ASSERT_EQ(mine.Create(InstanceName(1)), platform::NamedMarker::Claim::kCreated);
    Holder other(Names({1}));
    EXPECT_EQ(other.Line(), "busy");
  }
}

}  // namespace
// The ports --ports names are locked as the unit they are: a copy's classic names by that copy's
// lock (which its window holds), other names by a lock of the pair.
TEST(InstanceNumbering, PortsAreLockedAsTheUnitTheirNamesSay) {
  const std::string copy2In = "MIDIIN2 (2) (TAVO WQJ-5 (2))";
  const std::string copy2Out = "MIDIOUT2 (2) (TAVO WQJ-5 (2))";
  EXPECT_EQ(PortsLockName("MIDIIN2 (TAVO WQJ-5)", "MIDIOUT2 (TAVO WQJ-5)"), UnitLockName(1));
  EXPECT_EQ(PortsLockName(copy2In, copy2Out), UnitLockName(2));
  // Other names, and a mixed pair: a lock of the pair's own, the same for the same pair only.
  const std::string own = PortsLockName("WQJ-5 USB:Port 1", "WQJ-5 USB in:Port 2");
  EXPECT_EQ(own, PortsLockName("WQJ-5 USB:Port 1", "WQJ-5 USB in:Port 2"));
  for (const auto& [in, out] :
       std::vector<std::pair<std::string, std::string>>{{"WQJ-5 USB:Port 1", "WQJ-5 USB in:Port 3"},
                                                        {"WQJ-5 USB:Port 1WQJ-5 USB in:Port 2", ""},
                                                        {copy2In, "MIDIOUT2 (TAVO WQJ-5)"}}) {
    const std::string lock = PortsLockName(in, out);
    EXPECT_NE(lock, own) << in << " / " << out;
    for (int copy = 1; copy <= MAX_INSTANCES; ++copy) EXPECT_NE(lock, UnitLockName(copy));
    EXPECT_EQ(lock.rfind(InstanceName(1) + " ports ", 0), 0U) << lock;
  }
}

}  // namespace wqj5
