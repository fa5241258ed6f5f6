// Port names as the window's lists take them: a caller's 40-byte buffer.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/midi_service.h"

namespace wqj5 {

constexpr size_t kPortNameBufferSize = 40;

// Copies a service's port name (at most 31 characters) into the caller's buffer.
inline void CopyPortName(const platform::PortName& from, char (&to)[kPortNameBufferSize]) {
  static_assert(sizeof(platform::PortName) <= kPortNameBufferSize);
  const size_t n = strnlen(from.data(), platform::kMaxPortNameLength);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace wqj5
