/*
 * Reads a regular file whole through POSIX calls, or says in words why it could not. The path is
 * opened once, and the type and size checks and the reads all use that descriptor, so they concern
 * the same file even if the path is replaced meanwhile. The size is checked before the read buffer
 * is allocated and again after reading.
 */
#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wqj5::platform {
namespace {

BoundedRead Failed(BoundedRead::Outcome outcome, std::string reason) {
  BoundedRead r;
  r.outcome = outcome;
  r.reason = std::move(reason);
  return r;
}

// ENOENT does not get here: the caller reports it as kMissing.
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

// Owns the descriptor, so that each early return closes it; a negative one, from a failed open, is
// left alone.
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
    // Saved at once, because later library calls may change errno.
    const int error = errno;
    if (error == ENOENT) return Failed(BoundedRead::Outcome::kMissing, "not found");
    return Failed(BoundedRead::Outcome::kFailed, OpenProblem(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return Failed(BoundedRead::Outcome::kFailed,
                  std::string("cannot be examined: ") + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return Failed(BoundedRead::Outcome::kFailed, "is a folder");
  if (!S_ISREG(info.st_mode)) return Failed(BoundedRead::Outcome::kFailed, "is not a regular file");
  BoundedRead result;
  // With a bound of 100, a 150-byte file stops here with size 150 and nothing read.
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    result.outcome = BoundedRead::Outcome::kTooLarge;
    result.size = static_cast<uint64_t>(info.st_size);
    return result;
  }
  // One byte more than the bound tells a file that grew while being read.
  std::vector<uint8_t> bytes(maxBytes + 1);
  size_t filled = 0;
  // A read may give less than was asked for, so only 0 bytes counts as the end.
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(BoundedRead::Outcome::kFailed,
                    std::string("cannot be read: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  // With a bound of 100 the buffer holds 101 bytes; filling it proves growth, and the size
  // reported is then 101, not the file's full length.
  if (filled > maxBytes) {
    result.outcome = BoundedRead::Outcome::kTooLarge;
    result.size = filled;
    return result;
  }
  bytes.resize(filled);
  // The buffer was made for the whole bound, so a small file would otherwise keep all of it.
  bytes.shrink_to_fit();
  result.outcome = BoundedRead::Outcome::kRead;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace wqj5::platform
