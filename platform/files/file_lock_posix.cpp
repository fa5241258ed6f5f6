/*
 * Takes an exclusive flock on the lock file by trying without blocking every 5 ms, which is what
 * lets the wait be bounded.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files/file_lock.h"

namespace wqj5::platform {

void FileLock::Release() {
  if (handle_ == kNone) return;
  ::close(static_cast<int>(handle_));  // closing the descriptor drops its lock
  handle_ = kNone;
}

Outcome<FileLock, std::string> FileLock::Acquire(const std::string& path,
                                                 std::chrono::milliseconds wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno)));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    // The deadline is checked only after a failed try, so a wait of 0 still makes one attempt.
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Fail(path + ": " +
                  (error == EWOULDBLOCK ? "another program has held it for " +
                                              std::to_string(wait.count() / 1000) + " s"
                                        : std::string(std::strerror(error))));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FileLock lock;
  lock.handle_ = fd;
  // The return moves the lock into the outcome, so the local's destructor finds kNone and does not
  // close the descriptor.
  return lock;
}

}  // namespace wqj5::platform
