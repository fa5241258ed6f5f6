#include "app/window/updater_options.h"

#include "app/shared/system_words.h"

namespace wqj5 {
namespace {

constexpr char kFirmwareOption[] = "--firmware";

UpdaterOptions UsageError(std::string error) {
  UpdaterOptions options;
  options.action = UpdaterOptions::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

UpdaterOptions ParseUpdaterOptions(const std::vector<std::string>& args) {
  UpdaterOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> folder;
    if (arg == kFirmwareOption) {
      if (i + 1 >= args.size()) return UsageError("--firmware needs a folder");
      folder = args[++i];
    } else if (arg.rfind(std::string(kFirmwareOption) + "=", 0) == 0) {
      folder = arg.substr(sizeof kFirmwareOption);
    } else if (arg == "--allow-stand-in-images") {
      options.allowStandIns = true;
    } else if (arg == "--trace" || arg.starts_with("--trace=")) {
      if (arg == "--trace" && i + 1 >= args.size()) return UsageError("--trace needs a file");
      options.trace = arg == "--trace" ? args[++i] : arg.substr(8);
      if (options.trace->empty()) return UsageError("--trace needs a file");
    } else if (arg == "--trace-full") {
      options.traceFull = true;
    } else if (arg == "--help" || arg == "-h") {
      options.action = UpdaterOptions::Action::kHelp;
    } else if (arg == "--version") {
      if (options.action != UpdaterOptions::Action::kHelp)
        options.action = UpdaterOptions::Action::kVersion;
    } else {
      return UsageError((arg.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
                        arg);
    }
    if (folder) {
      if (folder->empty()) return UsageError("--firmware needs a folder");
      if (options.firmwareFolder) return UsageError("--firmware is given more than once");
      options.firmwareFolder = std::move(folder);
    }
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
