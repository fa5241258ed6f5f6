/*
 * Opens a path with POSIX calls, turns away what is not a regular file within the bound, and hands
 * the reading to ReadUpToBound through a callback. All checks after the open use the descriptor,
 * not the path, so they hold for the very file that is read.
 */
#include "platform/files/bounded_file.h"
#include "platform/files/bounded_file_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wqj5::platform {
namespace {

// Words for the errors other than ENOENT, which the caller reports as kMissing.
std::string OpenProblem(int error) {
  switch (error) {
    case ELOOP:
      return "is a loop of symbolic links";
    case EACCES:
      return "cannot be read: permission denied";
    case ENOTDIR:
      return "not found (a part of its path is not a folder)";
    default:
      return std::string("cannot be opened: ") + std::strerror(error);
  }
}

// Closes the descriptor on each way out of the reader, unless the open failed and there is none.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

BoundedRead ReadBoundedFile(const std::string& path, size_t maxBytes) {
  // Non-blocking, so that a FIFO cannot hold the caller at the open.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // Kept before anything else can overwrite errno.
    const int error = errno;
    if (error == ENOENT) return BoundedFailure(BoundedRead::Outcome::kMissing, "not found");
    return BoundedFailure(BoundedRead::Outcome::kFailed, OpenProblem(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return BoundedFailure(BoundedRead::Outcome::kFailed,
                          std::string("cannot be examined: ") + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return BoundedFailure(BoundedRead::Outcome::kFailed, "is a folder");
  if (!S_ISREG(info.st_mode))
    return BoundedFailure(BoundedRead::Outcome::kFailed, "is not a regular file");
  // Refused before ReadUpToBound allocates its buffer of maxBytes + 1 bytes.
  if (static_cast<uint64_t>(info.st_size) > maxBytes)
    return BoundedTooLarge(static_cast<uint64_t>(info.st_size));
  // The descriptor is captured by reference, which holds because ReadUpToBound calls this only
  // before it returns.
  return ReadUpToBound(maxBytes, [&fd](uint8_t* into, size_t room) {
    for (;;) {
      const ssize_t n = ::read(fd.get(), into, room);
      if (n >= 0) return ReadChunk{static_cast<size_t>(n), {}};
      // A signal that interrupts the read is no failure, so the read is made again; any other
      // error ends the loop with its text.
      if (errno != EINTR) return ReadChunk{0, std::strerror(errno)};
    }
  });
}

}  // namespace wqj5::platform
