#include "app/updater_options.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace wqj5 {
namespace {

using Action = UpdaterOptions::Action;

TEST(UpdaterOptions, TakesOnlyItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> folder;
    bool allow;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::kRun, std::nullopt, false, ""},
      {{"--firmware", "/f"}, Action::kRun, "/f", false, ""},
      {{"--firmware=/f", "--allow-stand-in-images"}, Action::kRun, "/f", true, ""},
      {{"--help"}, Action::kHelp, std::nullopt, false, ""},
      {{"--version", "--help"}, Action::kHelp, std::nullopt, false, ""},
      {{"--version"}, Action::kVersion, std::nullopt, false, ""},
      {{"--firmware"}, Action::kUsageError, std::nullopt, false, "--firmware needs a folder"},
      {{"--firmware="}, Action::kUsageError, std::nullopt, false, "--firmware needs a folder"},
      {{"--firmware", "/a", "--firmware", "/b"},
       Action::kUsageError,
       std::nullopt,
       false,
       "--firmware is given more than once"},
      {{"--allow-stand-ins"},
       Action::kUsageError,
       std::nullopt,
       false,
       "unknown option --allow-stand-ins"},
      {{"-platform", "xcb"}, Action::kUsageError, std::nullopt, false, "unknown option -platform"},
      {{"/f"}, Action::kUsageError, std::nullopt, false, "unexpected argument /f"},
      {{"--trace", "/t", "--trace-full"}, Action::kRun, std::nullopt, false, ""},
      {{"--trace"}, Action::kUsageError, std::nullopt, false, "--trace needs a file"},
      {{"--trace="}, Action::kUsageError, std::nullopt, false, "--trace needs a file"},
  };
  for (const Case& c : cases) {
    const UpdaterOptions o = ParseUpdaterOptions(c.args);
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.action, c.action) << name;
    EXPECT_EQ(o.error, c.error) << name;
    if (c.action == Action::kRun) {
      EXPECT_EQ(o.firmwareFolder, c.folder) << name;
      EXPECT_EQ(o.allowStandIns, c.allow) << name;
    }
  }
}

TEST(FirmwareFolderChoice, TakesTheFirstThatApplies) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    std::optional<std::string> option;
    Env env;
    std::set<std::string> folders;  // the folders that exist
    std::string folder;
    std::string installFolder;
  };
  const std::string home = "/home/u/.local/share/wqj5-updater/firmware";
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
    const FolderLookup lookup{[&c](const char* name) -> std::optional<std::string> {
                                const auto it = c.env.find(name);
                                if (it == c.env.end()) return std::nullopt;
                                return it->second;
                              },
                              [&c](const std::string& path) { return c.folders.count(path) != 0; }};
    const FirmwareFolder choice = ChooseFirmwareFolder(c.option, lookup);
    EXPECT_EQ(choice.folder, c.folder) << c.name;
    EXPECT_EQ(choice.installFolder, c.installFolder) << c.name;
  }
}

}  // namespace
}  // namespace wqj5
