#include "platform/markers/named_marker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/shared/units/discovery.h"
#include "marker_helpers.h"

namespace wqj5 {
namespace {

TEST(NamedMarker, KeepsItsMarkersInAFolderOnlyThisUserCanWrite) {
  namespace fs = std::filesystem;
  // Its destructor puts back the variable that the loop overwrites and removes the folders made
  // under its base.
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
         // Set explicitly because the umask limits the mode of a newly created folder.
         fs::permissions(base + "/open", fs::perms::all);
         return base + "/open";
       },
       platform::NamedMarker::Claim::kFailed},
      {"a symbolic link",
       [](const std::string& base) {
         // The link leads to the folder that the first row created and that was accepted there, so
         // only the link itself can cause the failure. This row must therefore stay after the
         // first.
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
      // The first marker is still alive here and keeps the name taken.
      platform::NamedMarker again;
      EXPECT_EQ(again.Create(InstanceName(1)), platform::NamedMarker::Claim::kAlreadyHeld)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace wqj5
