#include "app/shared/instance_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/discovery.h"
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
}  // namespace wqj5
