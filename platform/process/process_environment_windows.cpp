/*
 * Reads arguments, environment variables and the executable's path through the wide Windows calls
 * and converts them to UTF-8 on the way out.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/process/process_environment.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

std::string EnvironmentVariable(const char* name) {
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // The first call's size counts the terminator, the second's result does not: for "abc" they are
  // 4 and 3. If the variable grew in between, n is not below size and the result is empty.
  value.resize(n < size ? n : 0);
  return Utf8FromWide(value);
}

bool WindowsFolders() { return true; }

std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result as long as the buffer means the path was cut, so the buffer doubles, from 260 to
    // 520 and on, and the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Utf8FromWide(path.substr(0, slash));
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace wqj5::platform
