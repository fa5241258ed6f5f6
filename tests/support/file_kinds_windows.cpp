#include <windows.h>

#include "file_kinds.h"
#include "platform/process/system_error_windows.h"

namespace wqj5::testing_support {

bool MakeFifo(const std::filesystem::path&) { return false; }

// Needs the right to make symbolic links (or developer mode), which a user may lack; the
// file system library here does not make them. Wine 8 answers that it made the link and makes
// nothing, so the link is looked for.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Windows' read-only attribute does not stop reading.
bool MakeUnreadable(const std::filesystem::path&) { return false; }

std::optional<unsigned> PermissionBits(const std::filesystem::path&) { return std::nullopt; }

std::optional<bool> OthersMayWrite(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::string NoSuchFolderText() { return platform::SystemErrorText(ERROR_PATH_NOT_FOUND); }

}  // namespace wqj5::testing_support
