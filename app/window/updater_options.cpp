#include "app/window/updater_options.h"

#include <algorithm>

#include "app/shared/option_parser.h"
#include "app/shared/text/system_words.h"

namespace wqj5 {
namespace {

UpdaterOptions UsageError(std::string error) {
  UpdaterOptions options;
  options.action = UpdaterOptions::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

UpdaterOptions ParseUpdaterOptions(const std::vector<std::string>& args) {
  UpdaterOptions options;
  CLI::App parser;
  PrepareParser(parser);
  std::vector<std::string> folders;
  CLI::Option* firmware = parser.add_option("--firmware", folders)
                              ->expected(0, 1)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  parser.add_flag("--allow-stand-in-images", options.allowStandIns);
  std::string traceFile;
  CLI::Option* trace = AddValue(parser, "--trace", traceFile);
  parser.add_flag("--trace-full", options.traceFull);
  bool help = false;
  bool version = false;
  parser.add_flag("-h,--help", help);
  parser.add_flag("--version", version);
  if (std::optional<std::string> error = ParseOptionsOnly(parser, args))
    return UsageError(std::move(*error));
  if (firmware->count() > 0) {
    // A "--firmware" without its folder leaves no value behind.
    if (folders.size() < firmware->count() ||
        std::any_of(folders.begin(), folders.end(), [](const std::string& f) { return f.empty(); }))
      return UsageError("--firmware needs a folder");
    if (folders.size() > 1) return UsageError("--firmware is given more than once");
    options.firmwareFolder = folders.front();
  }
  if (trace->count() > 0) {
    if (traceFile.empty()) return UsageError("--trace needs a file");
    options.trace = traceFile;
  }
  if (help) {
    options.action = UpdaterOptions::Action::kHelp;
  } else if (version) {
    options.action = UpdaterOptions::Action::kVersion;
  }
  return options;
}

std::string UpdaterHelpText() {
  return InSystemWords(
      "Usage: wqj5-updater [OPTION]...\n"
      "Writes the firmware of a WQJ-5 over the system's MIDI service (@SERVICE@).\n"
      "\n"
      "  --firmware FOLDER        take the firmware images 142.bin, 143.bin, 144.bin,\n"
      "                           145.bin, 147.bin and 148.bin from FOLDER\n"
      "  --allow-stand-in-images  let the stand-in images of a build without firmware be\n"
      "                           written: for tests and wqj5-device-emulator only, never\n"
      "                           for a real device\n"
      "  --trace FILE             write every MIDI message both ways, every port opened\n"
      "                           and closed and every step's outcome to FILE, with\n"
      "                           times in ms, for support (@TRACE_VARIABLE@ does the\n"
      "                           same)\n"
      "  --trace-full             write long messages whole in the trace\n"
      "  --help                   show this help and exit\n"
      "  --version                show the version and exit\n"
      "\n"
      "Without --firmware, the images come from the first of: @FOLDER_ORDER@;\n"
      "the images built into the program. A program built without the maker's images refuses\n"
      "to write its stand-ins to a device.\n");
}

}  // namespace wqj5
