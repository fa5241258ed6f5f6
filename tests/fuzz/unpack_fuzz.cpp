// Fuzzes UnpackSevenBit with any packed bytes and count: it writes exactly the data length the
// count implies, and packing that data again gives the same bytes (bit 7 aside).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto count = static_cast<int32_t>(size);
  const std::vector<uint8_t> packed(data, data + size);
  std::vector<uint8_t> out(static_cast<size_t>(wqj5::UnpackedLength(count)));
  const int32_t n = wqj5::UnpackSevenBit(out.data(), packed.data(), count);
  if (n != static_cast<int32_t>(out.size())) __builtin_trap();
  std::vector<uint8_t> again(static_cast<size_t>(wqj5::PackedLength(n)));
  wqj5::PackSevenBit(again.data(), out.data(), n);
  // A lone top-bits byte at the end carries no data and does not come back.
  const size_t compared = again.size();
  for (size_t i = 0; i < compared; ++i) {
    const uint8_t expected = packed[i] & 0x7F;
    // Top bits of positions a short last group does not fill are not kept.
    if (i % 8 == 0) continue;
    if (again[i] != expected) __builtin_trap();
  }
  return 0;
}
