#include "app/instance_numbering.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/discovery.h"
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
    SCOPED_TRACE("a name held by another process is taken");
    platform::NamedMarker mine;
    ASSERT_EQ(mine.Create(InstanceName(1)), platform::NamedMarker::Claim::kCreated);
    Holder other(Names({1}));
    EXPECT_EQ(other.Line(), "busy");
  }
}

TEST(NamedMarker, KeepsItsMarkersInAFolderOnlyThisUserCanWrite) {
  namespace fs = std::filesystem;
  const PrivateMarkers markers;
  struct Case {
    std::string name;
    std::function<std::string(const std::string& base)> folder;  // WQJ5_MARKER_DIR
    platform::NamedMarker::Claim claim;
  };
  const Case cases[] = {
      {"created when missing, for this user only",
       [](const std::string& base) { return base + "/new"; },
       platform::NamedMarker::Claim::kCreated},
      {"others may write it",
       [](const std::string& base) {
         fs::create_directory(base + "/open");
         fs::permissions(base + "/open", fs::perms::all);
         return base + "/open";
       },
       platform::NamedMarker::Claim::kFailed},
      {"a symbolic link",
       [](const std::string& base) {
         fs::create_directory_symlink(base + "/new", base + "/link");
         return base + "/link";
       },
       platform::NamedMarker::Claim::kFailed},
      {"another user's",
       [](const std::string& base) {
         fs::create_directory(base + "/theirs");
         fs::permissions(base + "/theirs", fs::perms::owner_all, fs::perm_options::replace);
         // Only root can give a folder away; elsewhere this row is the first one again.
         if (geteuid() == 0 && chown((base + "/theirs").c_str(), 65534, 65534) != 0) return base;
         return base + "/theirs";
       },
       geteuid() == 0 ? platform::NamedMarker::Claim::kFailed
                      : platform::NamedMarker::Claim::kCreated},
      {"relative", [](const std::string&) { return std::string("markers"); },
       platform::NamedMarker::Claim::kFailed},
  };
  for (const Case& c : cases) {
    setenv("WQJ5_MARKER_DIR", c.folder(markers.folder()).c_str(), 1);
    platform::NamedMarker marker;
    EXPECT_EQ(marker.Create(InstanceName(1)), c.claim) << c.name;
    if (c.claim == platform::NamedMarker::Claim::kCreated) {
      const auto mode = fs::status(platform::NamedMarker::Folder()).permissions();
      EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << c.name;
      platform::NamedMarker again;
      EXPECT_EQ(again.Create(InstanceName(1)), platform::NamedMarker::Claim::kAlreadyHeld)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace wqj5
