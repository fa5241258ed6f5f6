#include "platform/markers/named_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace wqj5::platform {
namespace {

// A folder that only this user can write: a real folder (not a link), owned by this user, with
// no access for group or others.
bool IsPrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The same, created so when missing.
bool PrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A marker's name as a file name: '/' cannot stand in one, and a leading '.' would hide it.
std::string FileName(const std::string& name) {
  std::string file = name;
  for (char& c : file)
    if (c == '/' || c == '\0') c = '_';
  if (!file.empty() && file.front() == '.') file.front() = '_';
  return file + ".lock";
}

}  // namespace

std::string NamedMarker::Folder() {
  if (const std::string given = Variable("WQJ5_MARKER_DIR"); !given.empty())
    return PrivateFolder(given) ? given : std::string();
  // The runtime folder itself must be private too, as the XDG rules require of it.
  if (const std::string runtime = Variable("XDG_RUNTIME_DIR"); IsPrivateFolder(runtime)) {
    std::string folder = runtime + "/wqj5-updater";
    if (PrivateFolder(folder)) return folder;
  }
  const std::string fallback = "/tmp/wqj5-updater-" + std::to_string(::getuid());
  return PrivateFolder(fallback) ? fallback : std::string();
}

NamedMarker::Claim NamedMarker::Create(const std::string& name) {
  Release();
  const std::string folder = Folder();
  if (folder.empty() || name.empty()) return Claim::kFailed;
  const std::string path = folder + "/" + FileName(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return Claim::kFailed;
  // flock's lock belongs to this open file: a second claim, by this process or another,
  // conflicts with it, and the kernel releases it when the last descriptor closes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::kAlreadyHeld : Claim::kFailed;
  }
  handle_ = fd;
  return Claim::kCreated;
}

void NamedMarker::Release() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace wqj5::platform
