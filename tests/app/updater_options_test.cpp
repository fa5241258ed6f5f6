#include "app/window/updater_options.h"

#include <gtest/gtest.h>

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
       "unknown option '--allow-stand-ins'"},
      {{"-platform", "xcb"},
       Action::kUsageError,
       std::nullopt,
       false,
       "unknown option '-platform'"},
      {{"/f"}, Action::kUsageError, std::nullopt, false, "unexpected argument '/f'"},
      {{"--trace", "/t", "--trace-full"}, Action::kRun, std::nullopt, false, ""},
      {{"--trace"}, Action::kUsageError, std::nullopt, false, "--trace needs a file"},
      {{"--trace="}, Action::kUsageError, std::nullopt, false, "--trace needs a file"},
      {{"--allow-stand-in-images=no"},
       Action::kUsageError,
       std::nullopt,
       false,
       "unknown option '--allow-stand-in-images=no'"},
  };
  for (const Case& c : cases) {
    const UpdaterOptions o = ParseUpdaterOptions(c.args);
    // An empty list has no first argument to use as a label. Rows that start with the same option
    // share theirs.
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.action, c.action) << name;
    EXPECT_EQ(o.error, c.error) << name;
    if (c.action == Action::kRun) {
      EXPECT_EQ(o.firmwareFolder, c.folder) << name;
      EXPECT_EQ(o.allowStandIns, c.allow) << name;
    }
  }
}

}  // namespace
}  // namespace wqj5
