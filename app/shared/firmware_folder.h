// The folder a program's firmware images come from, by the system's rules.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wqj5 {

// The environment and the file system, as the folder choice sees them.
struct FolderLookup {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<bool(const std::string& path)> isFolder;
  bool windows = false;          // the folders follow Windows' rules, not the XDG ones
  std::string executableFolder;  // Windows: the folder the program lies in
};
FolderLookup SystemLookup();

// The user's own folder of the programs (their firmware, history and last traces):
// $XDG_DATA_HOME/wqj5-updater (default ~/.local/share/wqj5-updater), on Windows
// %LOCALAPPDATA%\wqj5-updater; empty when the variables name none.
std::string UserDataFolder(const FolderLookup& lookup);
// The user's home folder ($HOME, on Windows %USERPROFILE%), without a trailing separator; empty
// when not set.
std::string HomeFolder(const FolderLookup& lookup);

// A folder the choice looked at, in the order it looked.
struct FolderLookedAt {
  std::string from;  // "--firmware", "WQJ5_FIRMWARE_DIR", or empty for the system's folders
  std::string folder;
  bool exists = false;
};

struct FirmwareFolder {
  std::string folder;                    // empty: the images built into the program
  std::string installFolder;             // where a user installs images: the per-user folder
  std::vector<FolderLookedAt> lookedAt;  // up to and with the one chosen
};

// The folder of the first of: --firmware, $WQJ5_FIRMWARE_DIR (both taken as given, so that a
// mistyped folder is reported rather than passed over), then the first existing one of
// $XDG_DATA_HOME/wqj5-updater/firmware (default ~/.local/share/...) and each folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) followed by /wqj5-updater/firmware.
// On Windows the last two are %LOCALAPPDATA%\wqj5-updater\firmware and the folder `firmware`
// beside the program.
FirmwareFolder ChooseFirmwareFolder(const std::optional<std::string>& option,
                                    const FolderLookup& lookup);

}  // namespace wqj5
