// wqj5's commands and options, each with its one text: the command line's parser takes its options
// from here, and its help, its manual page and its bash completion are written from here.
#pragma once

#include <string>
#include <vector>

#include "app/shared/text/option_texts.h"

namespace wqj5 {

struct CommandText {
  const char* name;   // "update"
  const char* line;   // its line in the program's help
  const char* usage;  // what follows "wqj5 update" in its usage
  const char* about;  // what it does, for its help and the manual
  const char* more;   // the manual's further paragraph, or ""
  std::vector<OptionText> options;
  const char* exits;          // its exit codes, after "Exit codes: "
  const char* argument = "";  // an argument of its own ("FILE"), completed as a file
};

// The commands in the order the help lists them.
const std::vector<CommandText>& CliCommands();
// The options every command takes (--trace, --trace-full), and those of the program itself.
const std::vector<OptionText>& CliCommonOptions();
const std::vector<OptionText>& CliProgramOptions();

// The manual's further sections.
const std::vector<NamedText>& CliExitStatus();  // "0", "1", ...
const std::vector<NamedText>& CliExamples();    // the command, what it does

// The help of `command` ("" for the program's), in the words of the system it runs on.
std::string CommandHelp(const std::string& command);

}  // namespace wqj5
