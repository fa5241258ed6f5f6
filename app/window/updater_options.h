// The command line of wqj5-updater.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wqj5 {

struct UpdaterOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::optional<std::string> firmwareFolder;  // --firmware FOLDER
  bool allowStandIns = false;                 // --allow-stand-in-images
  std::optional<std::string> trace;           // --trace FILE
  bool traceFull = false;                     // --trace-full
  std::string error;                          // kUsageError: one line saying what is wrong
};

// Parses the arguments after the program's name. Every argument must be one of the options.
UpdaterOptions ParseUpdaterOptions(const std::vector<std::string>& args);

// What --help prints.
std::string UpdaterHelpText();

}  // namespace wqj5
