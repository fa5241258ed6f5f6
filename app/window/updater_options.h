// The command line of wqj5-updater.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shared/text/option_texts.h"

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

// The options, each with its one text, from which the parser, the help and the manual page are
// made; the manual's further sections.
const std::vector<OptionText>& UpdaterOptionTexts();
const std::vector<NamedText>& UpdaterExitStatus();
const std::vector<NamedText>& UpdaterExamples();

// What --help prints.
std::string UpdaterHelpText();
// The manual page wqj5-updater(1), in groff's man macros.
std::string UpdaterManualPage();

}  // namespace wqj5
