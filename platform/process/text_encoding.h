// Text crossing into and out of Windows' wide calls. Inside, the program's text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace wqj5::platform {

// UTF-16 from UTF-8 and back; bytes that are not valid UTF-8 become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace wqj5::platform
