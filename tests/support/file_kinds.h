// Files of the kinds each system has, for the tests of what reads and writes files. A maker
// returns false where the system has no such kind (or the test's user has no right to make one);
// the test then leaves that case out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace wqj5::testing_support {

// A new empty folder under the test's temporary folder, its name starting with `prefix`.
std::filesystem::path NewScratchFolder(const std::string& prefix);
// The same, removed with all it holds when the test is done with it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) : path_(NewScratchFolder(prefix)) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A named pipe at `path` (Linux's FIFO).
bool MakeFifo(const std::filesystem::path& path);
// A symbolic link at `link` to `target`, which need not exist.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);
// Takes every right to read `path` from this user; false when this user reads it anyway (root).
bool MakeUnreadable(const std::filesystem::path& path);

// The file's permission bits, where the system has them.
std::optional<unsigned> PermissionBits(const std::filesystem::path& path);
// Whether another program may open `path` for writing now; none where the system does not keep
// writers apart.
std::optional<bool> OthersMayWrite(const std::filesystem::path& path);

// How the system says that a folder on a path is not there.
std::string NoSuchFolderText();

}  // namespace wqj5::testing_support
