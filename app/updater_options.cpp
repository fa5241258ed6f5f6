/*
 * Turns the command line into options and chooses the folder that the firmware images come from.
 * ParseUpdaterOptions goes through the arguments once and stops at the first bad one.
 * ChooseFirmwareFolder takes the option, then the environment variable, then the first existing
 * folder of a list built by Windows or XDG rules. It asks about variables and folders through a
 * FolderLookup, which SystemLookup fills from the real system, so the same rules can run on other
 * answers.
 */
#include "app/updater_options.h"

#include <cctype>
#include <sstream>
#include <system_error>

#include "app/system_words.h"
#include "platform/file_paths.h"
#include "platform/process_environment.h"

namespace wqj5 {
namespace {

constexpr char kFirmwareOption[] = "--firmware";
constexpr char kSubfolder[] = "/wqj5-updater/firmware";

// Starts from fresh options, so nothing parsed before the error is passed on.
UpdaterOptions UsageError(std::string error) {
  UpdaterOptions options;
  options.action = UpdaterOptions::Action::kUsageError;
  options.error = std::move(error);
  return options;
}

// XDG base folders count only when absolute.
bool Absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::vector<std::string> SplitColons(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream stream(list);
  // Two colons in a row give an empty part, which XdgDataFolders later drops as not absolute.
  for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
  return parts;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

UpdaterOptions ParseUpdaterOptions(const std::vector<std::string>& args) {
  UpdaterOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> folder;
    if (arg == kFirmwareOption) {
      // The next argument is taken as the folder whatever it looks like, even if it starts with a
      // dash.
      if (i + 1 >= args.size()) return UsageError("--firmware needs a folder");
      folder = args[++i];
    } else if (arg.rfind(std::string(kFirmwareOption) + "=", 0) == 0) {
      // sizeof counts the terminating null, so it is 11 for the 10 characters of the option: just
      // the length of "--firmware=", and the folder starts there.
      folder = arg.substr(sizeof kFirmwareOption);
    } else if (arg == "--allow-stand-in-images") {
      options.allowStandIns = true;
    } else if (arg == "--trace" || arg.starts_with("--trace=")) {
      if (arg == "--trace" && i + 1 >= args.size()) return UsageError("--trace needs a file");
      // The 8 skipped characters are "--trace=". A later --trace replaces an earlier one, while a
      // second --firmware is refused.
      options.trace = arg == "--trace" ? args[++i] : arg.substr(8);
      if (options.trace->empty()) return UsageError("--trace needs a file");
    } else if (arg == "--trace-full") {
      options.traceFull = true;
    } else if (arg == "--help" || arg == "-h") {
      options.action = UpdaterOptions::Action::kHelp;
    } else if (arg == "--version") {
      // Help wins over the version in either order. A bad argument after them still ends in a
      // usage error.
      if (options.action != UpdaterOptions::Action::kHelp)
        options.action = UpdaterOptions::Action::kVersion;
    } else {
      return UsageError((arg.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
                        arg);
    }
    if (folder) {
      // Both spellings meet here, so "--firmware=" with nothing after it is refused like an empty
      // separate argument.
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

FolderLookup SystemLookup() {
  FolderLookup lookup;
  lookup.variable = [](const char* name) -> std::optional<std::string> {
    // The environment is read as a plain string, so an unset variable and an empty one both become
    // "no value".
    std::string value = platform::EnvironmentVariable(name);
    if (value.empty()) return std::nullopt;
    return value;
  };
  lookup.isFolder = [](const std::string& path) { return platform::IsFolder(path); };
  lookup.windows = platform::WindowsFolders();
  // Asked for on Windows alone, since XdgDataFolders does not use it.
  if (lookup.windows) lookup.executableFolder = platform::ExecutableFolder();
  return lookup;
}

namespace {

// A Windows path that does not depend on the current folder: "C:\..." or "\\server\...".
bool WindowsAbsolute(const std::string& path) {
  // Either slash is accepted. "C:\fw" and "\\server\fw" pass; "C:fw" and "\fw" do not, because
  // they depend on the current folder or drive.
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  return (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
          path[1] == ':' && slash(path[2])) ||
         (path.size() >= 2 && slash(path[0]) && slash(path[1]));
}

std::string WindowsJoin(std::string folder, const std::string& name) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // The separators at the end are gone by now, so "D:\" and "firmware" join to "D:\firmware" with
  // a single backslash.
  return folder + "\\" + name;
}

// Where a user installs images, and the folders looked in after the option and the variable,
// by the system's rules.
struct DataFolders {
  // May hold a text for the user instead of a usable path; what is looked in stands in candidates.
  std::string installFolder;
  std::vector<std::string> candidates;
};
using Variable = std::function<std::optional<std::string>(const char* name)>;

DataFolders WindowsDataFolders(const FolderLookup& lookup, const Variable& set) {
  DataFolders folders;
  const auto local = set("LOCALAPPDATA");
  if (local && WindowsAbsolute(*local)) {
    folders.installFolder = WindowsJoin(*local, "wqj5-updater\\firmware");
    folders.candidates.push_back(folders.installFolder);
  } else {
    // The variable's name is left unexpanded for the user to read, so this text is not added to
    // the candidates.
    folders.installFolder = "%LOCALAPPDATA%\\wqj5-updater\\firmware";
  }
  if (WindowsAbsolute(lookup.executableFolder))
    folders.candidates.push_back(WindowsJoin(lookup.executableFolder, "firmware"));
  return folders;
}

DataFolders XdgDataFolders(const Variable& set) {
  DataFolders folders;
  std::string dataHome;
  // A relative XDG_DATA_HOME is passed over as if unset, and HOME is tried next.
  if (const auto xdg = set("XDG_DATA_HOME"); xdg && Absolute(*xdg)) {
    dataHome = WithoutTrailingSlash(*xdg);
  } else if (const auto home = set("HOME"); home && Absolute(*home)) {
    dataHome = WithoutTrailingSlash(*home) + "/.local/share";
  }
  folders.installFolder =
      dataHome.empty() ? "~/.local/share/wqj5-updater/firmware" : dataHome + kSubfolder;
  // The "~" form above is not a path the system would expand, so without a data home there is no
  // candidate for it.
  if (!dataHome.empty()) folders.candidates.push_back(dataHome + kSubfolder);
  const auto dataDirs = set("XDG_DATA_DIRS");
  // The user's own folder comes first, then these in their order. "/opt/share/:rel" adds
  // /opt/share/wqj5-updater/firmware and skips "rel".
  for (const std::string& dir : SplitColons(dataDirs ? *dataDirs : "/usr/local/share:/usr/share"))
    if (Absolute(dir)) folders.candidates.push_back(WithoutTrailingSlash(dir) + kSubfolder);
  return folders;
}

}  // namespace

FirmwareFolder ChooseFirmwareFolder(const std::optional<std::string>& option,
                                    const FolderLookup& lookup) {
  // Treats an empty value as unset for whatever lookup is passed in, so the folder rules need not
  // test for it.
  const Variable set = [&](const char* name) -> std::optional<std::string> {
    auto value = lookup.variable(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  const DataFolders folders =
      lookup.windows ? WindowsDataFolders(lookup, set) : XdgDataFolders(set);
  FirmwareFolder choice;
  choice.installFolder = folders.installFolder;
  if (option) {
    choice.folder = *option;
  } else if (const auto given = set("WQJ5_FIRMWARE_DIR")) {
    // Neither the option nor the variable is checked for existence here, so a mistyped folder is
    // not quietly replaced by a candidate.
    choice.folder = *given;
  } else {
    for (const std::string& candidate : folders.candidates) {
      // The first existing folder wins, whether or not it holds images.
      if (lookup.isFolder(candidate)) {
        choice.folder = candidate;
        break;
      }
    }
  }
  // The folder stays empty when nothing matched, and main then uses the default source; the
  // install folder is filled in either way.
  return choice;
}

}  // namespace wqj5
