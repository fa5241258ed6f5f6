// Port names as the window's lists take them: a caller's 40-byte buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/midi_transport.h"

namespace wqj5 {

constexpr size_t kPortNameBufferSize = 40;
static_assert(platform::kMaxPortNameLength < kPortNameBufferSize);

// Copies a service's port name (its first 31 characters) into the caller's buffer.
inline void CopyPortName(const std::string& from, char (&to)[kPortNameBufferSize]) {
  const size_t n = strnlen(from.c_str(), platform::kMaxPortNameLength);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace wqj5
