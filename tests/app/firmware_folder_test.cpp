/*
 * Runs the choice of the firmware folder against a made-up environment and a made-up set of
 * existing folders, so the result does not depend on the machine the tests run on. Lookup turns
 * the two into the callbacks that ChooseFirmwareFolder asks. Two tables, one with XDG paths and
 * one with Windows paths, compare the folder chosen and the folder for installing. The test
 * between them checks the list of folders looked at, entry by entry.
 */
#include "app/shared/firmware_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace wqj5 {
namespace {

using Env = std::map<std::string, std::string>;

// The environment and the folders that exist, as the folder choice sees them.
FolderLookup Lookup(const Env& env, const std::set<std::string>& folders) {
  FolderLookup lookup;
  // Both callbacks hold references, so env and folders must outlive the lookup. Temporaries passed
  // within a single call expression last long enough; a lookup kept in a variable needs named
  // containers behind it.
  lookup.variable = [&env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    // An unset variable gives nullopt and one set to nothing gives an empty string, so the case of
    // the empty variable really reaches the code under test as a set one.
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Paths are compared as plain text. With XDG_DATA_HOME as "/data/", the folder counts as
  // existing only if it is asked for as "/data/wqj5-updater/firmware", with a single slash.
  lookup.isFolder = [&folders](const std::string& path) { return folders.count(path) != 0; };
  return lookup;
}

TEST(FirmwareFolderChoice, TakesTheFirstThatApplies) {
  struct Case {
    std::string name;
    std::optional<std::string> option;
    Env env;
    std::set<std::string> folders;  // the folders that exist
    // Empty where no folder is chosen. A folder named by the option or the variable is expected
    // here even though it is not among the existing ones.
    std::string folder;
    // Expected even where nothing exists yet; without HOME it is a path that starts with a literal
    // "~".
    std::string installFolder;
  };
  const std::string home = "/home/u/.local/share/wqj5-updater/firmware";
  // Several rows list a decoy that must lose. For "rel:/a:/b" the folder under rel exists but is
  // relative, the one under /a does not exist, so /b is chosen.
  const Case cases[] = {
      {"nothing installed", std::nullopt, {{"HOME", "/home/u"}}, {}, "", home},
      {"the option first",
       "/opt/fw",
       {{"HOME", "/home/u"}, {"WQJ5_FIRMWARE_DIR", "/env"}},
       {home},
       "/opt/fw",
       home},
      {"the variable, even when missing",
       std::nullopt,
       {{"HOME", "/home/u"}, {"WQJ5_FIRMWARE_DIR", "/env"}},
       {home},
       "/env",
       home},
      {"an empty variable is unset",
       std::nullopt,
       {{"HOME", "/home/u"}, {"WQJ5_FIRMWARE_DIR", ""}},
       {home},
       home,
       home},
      {"the user's folder",
       std::nullopt,
       {{"HOME", "/home/u"}},
       {home, "/usr/share/wqj5-updater/firmware"},
       home,
       home},
      {"XDG_DATA_HOME",
       std::nullopt,
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/"}},
       {"/data/wqj5-updater/firmware"},
       "/data/wqj5-updater/firmware",
       "/data/wqj5-updater/firmware"},
      {"a relative XDG_DATA_HOME is ignored",
       std::nullopt,
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}},
       {},
       "",
       home},
      {"the default system folders in order",
       std::nullopt,
       {{"HOME", "/home/u"}},
       {"/usr/share/wqj5-updater/firmware", "/usr/local/share/wqj5-updater/firmware"},
       "/usr/local/share/wqj5-updater/firmware",
       home},
      {"XDG_DATA_DIRS in order, relative ones skipped",
       std::nullopt,
       {{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "rel:/a:/b"}},
       {"rel/wqj5-updater/firmware", "/b/wqj5-updater/firmware"},
       "/b/wqj5-updater/firmware",
       home},
      {"no home", std::nullopt, {}, {}, "", "~/.local/share/wqj5-updater/firmware"},
  };
  for (const Case& c : cases) {
    const FolderLookup lookup = Lookup(c.env, c.folders);
    const FirmwareFolder choice = ChooseFirmwareFolder(c.option, lookup);
    EXPECT_EQ(choice.folder, c.folder) << c.name;
    EXPECT_EQ(choice.installFolder, c.installFolder) << c.name;
    // What the report lists: the folders looked at, the chosen one last.
    if (!c.folder.empty()) {
      // Stops here on an empty list, as back() on an empty vector is undefined.
      ASSERT_FALSE(choice.lookedAt.empty()) << c.name;
      EXPECT_EQ(choice.lookedAt.back().folder, c.folder) << c.name;
    }
  }
}

TEST(FirmwareFolderChoice, ListsEachFolderLookedAtInOrder) {
  const FirmwareFolder choice = ChooseFirmwareFolder(
      std::nullopt,
      Lookup({{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/a:/b"}}, {"/b/wqj5-updater/firmware"}));
  // The user's folder and one for each of the two XDG_DATA_DIRS entries make three. The assertion
  // also guards the indexing below.
  ASSERT_EQ(choice.lookedAt.size(), 3U);
  EXPECT_EQ(choice.lookedAt[0].folder, "/home/u/.local/share/wqj5-updater/firmware");
  EXPECT_FALSE(choice.lookedAt[0].exists);
  EXPECT_EQ(choice.lookedAt[1].folder, "/a/wqj5-updater/firmware");
  EXPECT_EQ(choice.lookedAt[2].folder, "/b/wqj5-updater/firmware");
  EXPECT_TRUE(choice.lookedAt[2].exists);
}

TEST(FirmwareFolderChoice, OnWindowsTheUsersFolderThenTheOneBesideTheProgram) {
  struct Case {
    std::string name;
    std::optional<std::string> option;
    Env env;
    std::set<std::string> folders;  // the folders that exist
    std::string folder;
    std::string installFolder;
  };
  const std::string local = "C:\\Users\\u\\AppData\\Local\\wqj5-updater\\firmware";
  const std::string beside = "C:\\Program Files\\wqj5\\firmware";
  // Ends in a backslash, while the row with WQJ5_FIRMWARE_DIR gives the same path without one;
  // both must lead to the same install folder, with one separator.
  const Env user = {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local\\"}};
  // In the last row the relative folder exists and is still passed over for the one beside the
  // program, and the install folder keeps the text %LOCALAPPDATA% in place of a path.
  const Case cases[] = {
      {"nothing installed", std::nullopt, user, {}, "", local},
      {"the option first", "D:\\fw", user, {local}, "D:\\fw", local},
      {"the variable, even when missing",
       std::nullopt,
       {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"WQJ5_FIRMWARE_DIR", "E:\\x"}},
       {local},
       "E:\\x",
       local},
      {"the user's folder before the program's", std::nullopt, user, {local, beside}, local, local},
      {"the folder beside the program", std::nullopt, user, {beside}, beside, local},
      {"a relative LOCALAPPDATA is ignored",
       std::nullopt,
       {{"LOCALAPPDATA", "Local"}},
       {"Local\\wqj5-updater\\firmware", beside},
       beside,
       "%LOCALAPPDATA%\\wqj5-updater\\firmware"},
  };
  for (const Case& c : cases) {
    FolderLookup lookup = Lookup(c.env, c.folders);
    // The platform is a field of the lookup, so the Windows rules can be tested on other systems
    // too.
    lookup.windows = true;
    // Must stay the parent of the folder in beside, or the rows that expect it would no longer
    // match.
    lookup.executableFolder = "C:\\Program Files\\wqj5";
    const FirmwareFolder choice = ChooseFirmwareFolder(c.option, lookup);
    EXPECT_EQ(choice.folder, c.folder) << c.name;
    EXPECT_EQ(choice.installFolder, c.installFolder) << c.name;
  }
}

}  // namespace
}  // namespace wqj5
