#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "file_kinds.h"

namespace wqj5::testing_support {

// A file system that only stands in for a FIFO (Node's, under emscripten) makes none.
bool MakeFifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0 && std::filesystem::is_fifo(path);
}

bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

bool MakeUnreadable(const std::filesystem::path& path) {
  if (::geteuid() == 0) return false;  // root reads every file
  std::error_code error;
  std::filesystem::permissions(path, std::filesystem::perms::none, error);
  return !error;
}

std::optional<unsigned> PermissionBits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::optional<bool> OthersMayWrite(const std::filesystem::path&) { return std::nullopt; }

std::string NoSuchFolderText() { return "No such file or directory"; }

}  // namespace wqj5::testing_support
