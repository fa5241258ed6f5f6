#include <windows.h>

#include <thread>

#include "platform/files/file_lock.h"
#include "platform/process/system_error_windows.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {

void FileLock::Release() {
  if (handle_ == kNone) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle drops its lock
  handle_ = kNone;
}

Outcome<FileLock, std::string> FileLock::Acquire(const std::string& path,
                                                 std::chrono::milliseconds wait) {
  const HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(path + ": " + SystemErrorText(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    return Fail(path + ": is not a regular file");
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(file);
      return Fail(path + ": " +
                  (error == ERROR_LOCK_VIOLATION ? "another program has held it for " +
                                                       std::to_string(wait.count() / 1000) + " s"
                                                 : SystemErrorText(error)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FileLock lock;
  lock.handle_ = reinterpret_cast<intptr_t>(file);
  return lock;
}

}  // namespace wqj5::platform
