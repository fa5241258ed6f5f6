/*
 * Moves a held lock between objects, leaving the source at kNone so that its destructor has
 * nothing to release.
 */
#include "platform/files/file_lock.h"

namespace wqj5::platform {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

}  // namespace wqj5::platform
