#include "platform/named_marker.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace wqj5::platform {

// A marker is a Unix socket bound in the abstract namespace: binding is atomic, a name that is
// bound already fails with EADDRINUSE, nothing is left on disk, and the kernel unbinds it when
// its last descriptor closes, also when the process is killed. The user id in the name keeps
// each user's markers apart.
NamedMarker::Claim NamedMarker::Create(const std::string& name) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  const std::string key = "wqj5-marker/" + std::to_string(getuid()) + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (key.size() + 1 > sizeof(address.sun_path)) return Claim::kFailed;
  std::memcpy(address.sun_path + 1, key.data(), key.size());  // sun_path[0] = 0: abstract
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Claim::kFailed;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(fd);
    return error == EADDRINUSE ? Claim::kAlreadyHeld : Claim::kFailed;
  }
  fd_ = fd;
  return Claim::kCreated;
}

NamedMarker::~NamedMarker() {
  if (fd_ >= 0) close(fd_);
}

NamedMarker::NamedMarker(NamedMarker&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamedMarker& NamedMarker::operator=(NamedMarker&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace wqj5::platform
