// The command line of wqj5-demo, the same on every window system: --unattended, --help and
// --version, and one line with exit code 2 for anything else.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wqj5 {

struct DemoStart {
  // Set when the program ends here, with this exit code, after printing `output` (to stdout)
  // and `error` (to stderr).
  std::optional<int> exitCode;
  std::string output;
  std::string error;
  // --unattended: the window presses its own buttons, prints what it shows, and ends.
  bool unattended = false;
};

// Reads the arguments after the program's name.
DemoStart StartDemo(const std::vector<std::string>& args);

// What --help prints.
std::string DemoHelpText();

}  // namespace wqj5
