/*
 * Asks Windows for the message of an error code and trims its ending so that it can stand inside a
 * longer line.
 */
#include "platform/process/system_error_windows.h"

#include <windows.h>

#include "platform/process/text_encoding.h"

namespace wqj5::platform {

std::string SystemErrorText(uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  // The system allocated this buffer, so LocalFree must release it once the text is copied.
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  // A code without a message still gives text: 70000 becomes "error 70000".
  if (wide.empty()) return "error " + std::to_string(error);
  return Utf8FromWide(wide);
}

}  // namespace wqj5::platform
