// The command line of wqj5, the updater's terminal program: its commands and options, their
// help, the exit codes, and which unit a command for one unit works on.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shared/units/discovery.h"
#include "platform/outcome.h"

namespace wqj5 {

// Exit codes of wqj5.
enum CliExit : int {
  kExitOk = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitNoUnit = 3,
  kExitAborted = 130,
};

struct CliCommand {
  enum class Action {
    kList,
    kVersions,
    kUpdate,
    kVerify,
    kHistory,
    kReport,
    kHelp,
    kVersion,
    kUsageError
  };
  Action action = Action::kHelp;
  std::string command;  // kHelp: the command whose help is asked for; empty for the program's
  std::string error;    // kUsageError: what is wrong, in a few words
  bool bare = false;    // no arguments at all: the program's usage is shown
  int unit = 0;         // --unit N; 0 when not given
  // --ports IN OUT: a unit's ports by their exact names, for a unit under names of its own.
  std::optional<std::pair<std::string, std::string>> ports;
  bool json = false;  // --json
  // update
  bool all = false;                           // --all
  bool yes = false;                           // --yes
  std::optional<std::string> firmwareFolder;  // --firmware DIR
  bool allowStandIns = false;                 // --allow-stand-in-images
  bool verify = false;                        // update --verify
  bool allowOlder = false;                    // update --allow-older
  std::optional<std::string> reportFile;      // report FILE
  // Every command: --trace FILE (or $WQJ5_TRACE, which the caller reads) and --trace-full.
  std::optional<std::string> trace;
  bool traceFull = false;
};

// Parses the arguments after the program's name: a command and its options (which may also
// come before it), "help [COMMAND]", or --help or --version alone. --trace FILE and
// --trace-full go with any command.
CliCommand ParseCommandLine(const std::vector<std::string>& args);

// What --help prints: the program's help, or that of `command`.
std::string CommandLineHelp(const std::string& command);

// Why no unit was chosen: the exit code and the text that says so.
struct NoUnit {
  int exit;
  std::string text;
};
// Which unit a command for one unit works on: the one numbered `wanted`, or, when none is
// asked for, the only one. Fails when there is no such unit or several to choose from.
Outcome<FoundUnit, NoUnit> ChooseUnit(const UnitSearch& search, int wanted,
                                      bool allOffered = false);

}  // namespace wqj5
