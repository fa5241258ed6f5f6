/*
 * Turns the demo's arguments into a DemoStart that either ends the program or lets it go on. A set
 * exitCode is the signal to end: 2 with an error line, 0 with the help or version text. With no
 * such outcome it stays empty and only `unattended` matters.
 */
#include "app/demo/demo_options.h"

#include "app/shared/option_parser.h"
#include "app/shared/version.h"

namespace wqj5 {
namespace {

constexpr char kProgram[] = "wqj5-demo";

DemoStart UsageError(const std::string& error) {
  DemoStart start;
  start.exitCode = 2;
  start.error = UsageErrorLine(kProgram, error);
  return start;
}

}  // namespace

DemoStart StartDemo(const std::vector<std::string>& args) {
  DemoStart start;
  CLI::App parser;
  PrepareParser(parser);
  bool help = false;
  bool version = false;
  // The parser writes straight into `start`. On a parse error that half-filled object is dropped
  // and UsageError builds a fresh one, with `unattended` false.
  parser.add_flag("--unattended", start.unattended);
  parser.add_flag("-h,--help", help);
  parser.add_flag("--version", version);
  if (const std::optional<std::string> error = ParseOptionsOnly(parser, args))
    return UsageError(*error);
  // Help is tested first, so `--version --help` prints only the help.
  if (help) {
    start.exitCode = 0;
    start.output = DemoHelpText();
  } else if (version) {
    start.exitCode = 0;
    start.output = std::string(kProgram) + " " + kProductVersion + "\n";
  }
  return start;
}

std::string DemoHelpText() {
  return "Usage: wqj5-demo [OPTION]...\n"
         "The updater's window with an emulated WQJ-5 inside, so that every button can be\n"
         "tried without the device. It sends nothing to any unit.\n"
         "\n"
         "  --unattended  press Execute, Rescan Device and Version Check in the window,\n"
         "                print what it shows, and end: exit code 0 when the update\n"
         "                completed and the version report was shown\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n";
}

}  // namespace wqj5
