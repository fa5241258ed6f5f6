/*
 * Works out from environment variables and the disk which folder firmware images are read from,
 * and where a user would install them. ChooseFirmwareFolder tries the option, then the program's
 * own variable, then the first existing folder of a list built by WindowsDataFolders or
 * XdgDataFolders. Both builders start from OwnFolder, which UserDataFolder also returns, so images
 * and the user's other data share one root. Variables and folder checks go through a FolderLookup;
 * SystemLookup makes the one backed by the real system.
 */
#include "app/shared/firmware_folder.h"

#include <sstream>
#include <vector>

#include "platform/files/file_paths.h"
#include "platform/process/process_environment.h"

namespace wqj5 {
namespace {

constexpr char kSubfolder[] = "/wqj5-updater/firmware";
constexpr char kOwnFolder[] = "/wqj5-updater";

// XDG base folders count only when absolute.
bool Absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// Empty parts stay in the result: "/a::b" gives "/a", "" and "b", while an empty list gives no
// parts. XdgDataFolders then drops what is not absolute, here "" and "b".
std::vector<std::string> SplitColons(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream stream(list);
  for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
  return parts;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A Windows path that does not depend on the current folder: "C:\..." or "\\server\...".
bool WindowsAbsolute(const std::string& path) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  return (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
          path[1] == ':' && slash(path[2])) ||
         (path.size() >= 2 && slash(path[0]) && slash(path[1]));
}

// Trailing separators go first, so that "C:\" and "firmware" give "C:\firmware" with one backslash
// between them.
std::string WindowsJoin(std::string folder, const std::string& name) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\" + name;
}

using Variable = std::function<std::optional<std::string>(const char* name)>;

// The user's own folder of the programs, by the system's rules; empty when the variables do not
// name one.
std::string OwnFolder(const FolderLookup& lookup, const Variable& set) {
  if (lookup.windows) {
    const auto local = set("LOCALAPPDATA");
    return local && WindowsAbsolute(*local) ? WindowsJoin(*local, "wqj5-updater") : std::string();
  }
  // An unset or relative XDG_DATA_HOME falls through to HOME instead of ending the search; a
  // relative HOME then leaves the result empty.
  if (const auto xdg = set("XDG_DATA_HOME"); xdg && Absolute(*xdg))
    return WithoutTrailingSlash(*xdg) + kOwnFolder;
  if (const auto home = set("HOME"); home && Absolute(*home))
    return WithoutTrailingSlash(*home) + "/.local/share" + kOwnFolder;
  return {};
}

// Where a user installs images, and the folders looked in after the option and the variable,
// by the system's rules.
struct DataFolders {
  std::string installFolder;
  std::vector<std::string> candidates;
};
DataFolders WindowsDataFolders(const FolderLookup& lookup, const Variable& set) {
  DataFolders folders;
  if (const std::string own = OwnFolder(lookup, set); !own.empty()) {
    folders.installFolder = WindowsJoin(own, "firmware");
    folders.candidates.push_back(folders.installFolder);
  } else {
    // The variable's name stands here unexpanded, so this is wording and not a path, and it is
    // kept out of the candidates.
    folders.installFolder = "%LOCALAPPDATA%\\wqj5-updater\\firmware";
  }
  // An empty executableFolder fails this test too, so a lookup that leaves it unset adds no
  // candidate that would depend on the current folder.
  if (WindowsAbsolute(lookup.executableFolder))
    folders.candidates.push_back(WindowsJoin(lookup.executableFolder, "firmware"));
  return folders;
}

DataFolders XdgDataFolders(const FolderLookup& lookup, const Variable& set) {
  DataFolders folders;
  const std::string own = OwnFolder(lookup, set);
  folders.installFolder = own.empty() ? "~/.local/share/wqj5-updater/firmware" : own + "/firmware";
  // The "~" form above is not expanded by a folder check, so only a folder built from a real
  // variable becomes a candidate.
  if (!own.empty()) folders.candidates.push_back(folders.installFolder);
  const auto dataDirs = set("XDG_DATA_DIRS");
  for (const std::string& dir : SplitColons(dataDirs ? *dataDirs : "/usr/local/share:/usr/share"))
    if (Absolute(dir)) folders.candidates.push_back(WithoutTrailingSlash(dir) + kSubfolder);
  return folders;
}

}  // namespace

FolderLookup SystemLookup() {
  FolderLookup lookup;
  lookup.variable = [](const char* name) -> std::optional<std::string> {
    std::string value = platform::EnvironmentVariable(name);
    if (value.empty()) return std::nullopt;
    return value;
  };
  lookup.isFolder = [](const std::string& path) { return platform::IsFolder(path); };
  lookup.windows = platform::WindowsFolders();
  if (lookup.windows) lookup.executableFolder = platform::ExecutableFolder();
  return lookup;
}

namespace {

// The returned function holds a reference to `lookup`, which must outlive it. Empty values become
// none here, so a variable set to nothing counts as unset whichever FolderLookup is passed in.
Variable SetVariables(const FolderLookup& lookup) {
  return [&lookup](const char* name) -> std::optional<std::string> {
    auto value = lookup.variable(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
}

}  // namespace

std::string UserDataFolder(const FolderLookup& lookup) {
  return OwnFolder(lookup, SetVariables(lookup));
}

std::string HomeFolder(const FolderLookup& lookup) {
  // Unlike OwnFolder, this does not ask for an absolute path; the value is passed on with only its
  // trailing separators removed.
  const auto home = SetVariables(lookup)(lookup.windows ? "USERPROFILE" : "HOME");
  if (!home) return {};
  std::string folder = *home;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

FirmwareFolder ChooseFirmwareFolder(const std::optional<std::string>& option,
                                    const FolderLookup& lookup) {
  const Variable set = SetVariables(lookup);
  const DataFolders folders =
      lookup.windows ? WindowsDataFolders(lookup, set) : XdgDataFolders(lookup, set);
  FirmwareFolder choice;
  choice.installFolder = folders.installFolder;
  if (option) {
    choice.folder = *option;
    choice.lookedAt.push_back({"--firmware", *option, lookup.isFolder(*option)});
  } else if (const auto given = set("WQJ5_FIRMWARE_DIR")) {
    choice.folder = *given;
    choice.lookedAt.push_back({"WQJ5_FIRMWARE_DIR", *given, lookup.isFolder(*given)});
  } else {
    // The search ends at the first folder that exists. If only the second of three does, lookedAt
    // gets two entries, false then true; if none does, it lists all three and `folder` stays
    // empty.
    for (const std::string& candidate : folders.candidates) {
      const bool exists = lookup.isFolder(candidate);
      choice.lookedAt.push_back({"", candidate, exists});
      if (exists) {
        choice.folder = candidate;
        break;
      }
    }
  }
  return choice;
}

}  // namespace wqj5
