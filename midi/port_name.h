// Port names as the window's lists take them: a caller's 40-byte buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/midi/midi_transport.h"

namespace wqj5 {

constexpr size_t kPortNameBufferSize = 40;
static_assert(platform::kMaxPortNameLength < kPortNameBufferSize);

// Copies a service's port name (at most its first 31 bytes, whole characters only) into the
// caller's buffer.
inline void CopyPortName(const std::string& from, char (&to)[kPortNameBufferSize]) {
  const std::string cut = platform::CutPortName(std::string_view(from.c_str()));
  std::memcpy(to, cut.data(), cut.size());
  to[cut.size()] = '\0';
}

}  // namespace wqj5
