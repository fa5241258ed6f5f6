// A lock between processes kept in a file of its own (a lock file beside what it guards): held
// from Acquire until the lock goes, and dropped by the system when the holder ends, however it
// ends. A wait for another holder is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/outcome.h"

namespace wqj5::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file at `path` (created, on Linux with mode 0600, when missing; a symbolic link is
  // refused), waiting at most `wait` while another process holds it. Fails, saying why.
  static Outcome<FileLock, std::string> Acquire(const std::string& path,
                                                std::chrono::milliseconds wait);

 private:
  void Release();

  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // the lock file's descriptor, or its handle
};

}  // namespace wqj5::platform
