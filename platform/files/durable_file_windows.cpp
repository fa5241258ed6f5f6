#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files/durable_file.h"
#include "platform/process/system_error_windows.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {
namespace {

std::string Problem(const std::string& path, DWORD error) {
  return path + ": " +
         (error == ERROR_ACCESS_DENIED ? std::string("permission denied") : SystemErrorText(error));
}

// Opens `path` for writing as `disposition` says; a reparse point (a link or junction) is
// opened itself, and refused. Another program may append at the same time: each write is whole.
Outcome<HANDLE, std::string> OpenForWriting(const std::string& path, DWORD access,
                                            DWORD disposition) {
  const HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(Problem(path, GetLastError()));
  // With FILE_FLAG_OPEN_REPARSE_POINT the attributes are the link's own, not its target's, so the
  // mask below catches links and junctions; the type check turns away devices and pipes.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || GetFileType(file) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    return Fail(path + ": is not a regular file");
  }
  return file;
}

// Writes all of `bytes` and waits until the disk has them; closes `file`.
Outcome<Done, std::string> WriteAndFlush(HANDLE file, const std::string& path,
                                         const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                   nullptr) ||
        wrote == 0) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return Fail(Problem(path, error));
    }
    done += wrote;
  }
  if (!FlushFileBuffers(file)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return Fail(Problem(path, error));
  }
  CloseHandle(file);
  return Done{};
}

}  // namespace

Outcome<Done, std::string> AppendDurably(const std::string& path, const std::string& bytes) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system place each write at the file's
  // current end, even when another program has just added to it; OPEN_ALWAYS keeps what is there.
  auto file = OpenForWriting(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (!file) return Fail(file.error());
  return WriteAndFlush(file.value(), path, bytes);
}

Outcome<Done, std::string> ReplaceDurably(const std::string& path, const std::string& bytes) {
  // A name of its own beside the file, created anew (never a file that was there: another
  // program's replacement in progress, or one of the owner's).
  static std::atomic<unsigned> next{0};
  std::string beside;
  Outcome<HANDLE, std::string> file = Fail(std::string());
  for (int attempt = 0; attempt < 100; ++attempt) {
    beside = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(next.fetch_add(1)) + ".new";
    file = OpenForWriting(beside, GENERIC_WRITE, CREATE_NEW);
    // Taken already: the next name.
    if (file || GetFileAttributesW(WideFromUtf8(beside).c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (!file) return Fail(file.error());
  if (auto wrote = WriteAndFlush(file.value(), beside, bytes); !wrote) {
    DeleteFileW(WideFromUtf8(beside).c_str());
    return wrote;
  }
  if (!MoveFileExW(WideFromUtf8(beside).c_str(), WideFromUtf8(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(WideFromUtf8(beside).c_str());
    return Fail(Problem(path, error));
  }
  return Done{};
}

}  // namespace wqj5::platform
