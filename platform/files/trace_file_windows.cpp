#include <windows.h>

#include "platform/files/trace_file.h"
#include "platform/process/system_error_windows.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {

Outcome<std::unique_ptr<TraceFile>, std::string> TraceFile::Open(const std::string& path,
                                                                 bool createNew) {
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail(path + ": is a folder");
  // The reparse point itself is opened, not what it points to, so that it can be refused before
  // anything is truncated; others may read the trace while it is written, but not write it.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  createNew ? CREATE_NEW : OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Fail(
        path + ": " +
        (error == ERROR_ACCESS_DENIED ? std::string("permission denied") : SystemErrorText(error)));
  }
  const auto refuse = [&](const char* why) {
    CloseHandle(file);
    return Fail(path + ": " + why);
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || GetFileType(file) != FILE_TYPE_DISK)
    return refuse("is not a regular file");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return refuse("is a symbolic link or junction");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse("is a folder");
  if (!SetEndOfFile(file)) return refuse("cannot be truncated");
  return std::unique_ptr<TraceFile>(new TraceFile(reinterpret_cast<intptr_t>(file)));
}

TraceFile::~TraceFile() { CloseHandle(reinterpret_cast<HANDLE>(file_)); }

// Opened without FILE_SHARE_DELETE, an open trace cannot be removed: the removal fails.
bool TraceFile::InUse(const std::string& /*path*/) { return false; }

void TraceFile::Write(const std::string& bytes) {
  const auto file = reinterpret_cast<HANDLE>(file_);
  for (size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    // A full disk or the like loses the bytes, never the operation.
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                   nullptr) ||
        wrote == 0)
      return;
    done += wrote;
  }
}

}  // namespace wqj5::platform
