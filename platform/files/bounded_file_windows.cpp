/*
 * Opens a UTF-8 path through the wide Windows calls, turns away folders, non-disk handles and
 * files over the bound, and lets ReadUpToBound collect the bytes through a ReadFile callback.
 * Folders are looked for by path before the open; the other checks use the open handle.
 */
#include <windows.h>

#include <algorithm>

#include "platform/files/bounded_file.h"
#include "platform/files/bounded_file_parts.h"
#include "platform/process/system_error_windows.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {
namespace {

// Closes the file on each return. The empty value is INVALID_HANDLE_VALUE, which CreateFileW gives
// on failure, not null.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

BoundedRead ReadBoundedFile(const std::string& path, size_t maxBytes) {
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so without the first test a
  // missing file would be called a folder. A folder must be caught here, since opening one this
  // way fails with access denied.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return BoundedFailure(BoundedRead::Outcome::kFailed, "is a folder");
  // Sharing writes lets a file open that another program is writing, so it may still grow after
  // the size check.
  const Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return BoundedFailure(BoundedRead::Outcome::kMissing, "not found");
    if (error == ERROR_ACCESS_DENIED)
      return BoundedFailure(BoundedRead::Outcome::kFailed, "cannot be read: permission denied");
    return BoundedFailure(BoundedRead::Outcome::kFailed,
                          "cannot be opened: " + SystemErrorText(error));
  }
  // A console, a pipe or a device is not a file, and reading one may never end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return BoundedFailure(BoundedRead::Outcome::kFailed, "is not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    return BoundedFailure(BoundedRead::Outcome::kFailed,
                          "cannot be examined: " + SystemErrorText(GetLastError()));
  if (static_cast<uint64_t>(size.QuadPart) > maxBytes)
    return BoundedTooLarge(static_cast<uint64_t>(size.QuadPart));
  return ReadUpToBound(maxBytes, [&file](uint8_t* into, size_t room) {
    DWORD got = 0;
    // ReadFile counts in 32 bits, so each request is capped at 1 MiB rather than cutting a larger
    // size_t short; the loop in ReadUpToBound asks for the rest.
    if (!ReadFile(file.get(), into, static_cast<DWORD>(std::min<size_t>(room, 1u << 20)), &got,
                  nullptr))
      return ReadChunk{0, SystemErrorText(GetLastError())};
    // At the end of the file ReadFile succeeds with 0 bytes, which ends that loop.
    return ReadChunk{got, {}};
  });
}

}  // namespace wqj5::platform
