#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/durable_file.h"

namespace wqj5::platform {
namespace {

std::string Problem(const std::string& path, int error) {
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
  return path + ": " + (error == ELOOP ? "is a symbolic link" : std::strerror(error));
}

// Writes all of `bytes` to `fd` and waits until the disk has them; closes `fd`.
Outcome<Done, std::string> WriteAndSync(int fd, const std::string& path, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of 0 sets no errno, so it is reported as a full disk; errno is saved before close
      // can change it.
      const int error = wrote < 0 ? errno : ENOSPC;
      ::close(fd);
      return Fail(Problem(path, error));
    }
    done += static_cast<size_t>(wrote);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(Problem(path, error));
  }
  ::close(fd);
  return Done{};
}

// The folder's entry of a renamed file reaches the disk with the folder's own sync.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/a/b" gives "/a/", "/b" gives "/" and a bare "b" gives "."; keeping the slash is what makes
  // the root work.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Outcome<Done, std::string> AppendDurably(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Problem(path, errno));
  return WriteAndSync(fd, path, bytes);
}

Outcome<Done, std::string> ReplaceDurably(const std::string& path, const std::string& bytes) {
  // A name of its own beside the file, created anew (never a file that was there: another
  // program's replacement in progress, or one of the owner's), mode 0600.
  std::string beside = path + ".XXXXXX";
  const int fd = ::mkostemp(beside.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Problem(path, errno));
  if (auto wrote = WriteAndSync(fd, beside, bytes); !wrote) {
    ::unlink(beside.c_str());
    return wrote;
  }
  if (std::rename(beside.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(beside.c_str());
    return Fail(Problem(path, error));
  }
  SyncFolderOf(path);
  return Done{};
}

}  // namespace wqj5::platform
