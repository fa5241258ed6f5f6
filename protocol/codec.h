// Seven-bit packing, number fields and the block checksum of the SysEx protocol.
// Pure functions over caller-owned buffers: no state, no allocation, no failure.
#pragma once

#include <cstdint>

namespace wqj5 {

// Packed length of n data bytes: n + ceil(n / 7); 0 for n <= 0.
constexpr int32_t PackedLength(int32_t n) { return n <= 0 ? 0 : n + (n + 6) / 7; }

// Number of data bytes carried by `packedCount` packed bytes (inverse of PackedLength; a last
// group holding only its top-bits byte carries nothing).
constexpr int32_t UnpackedLength(int32_t packedCount) {
  if (packedCount <= 0) return 0;
  const int32_t rest = packedCount % 8;
  return 7 * (packedCount / 8) + (rest == 0 ? 0 : rest - 1);
}

// Packs `length` bytes of `data` into `out`, which must have room for PackedLength(length) bytes.
// Each group of up to seven source bytes becomes a top-bits byte (bit 6 - i holds bit 7 of the
// group's i-th byte) followed by the bytes with bit 7 cleared. Returns the packed length.
int32_t PackSevenBit(uint8_t* out, const uint8_t* data, int32_t length);

// Inverse of PackSevenBit. Writes exactly UnpackedLength(packedCount) bytes to `out` and returns
// that count. Bit 7 of every packed byte is ignored.
int32_t UnpackSevenBit(uint8_t* out, const uint8_t* packed, int32_t packedCount);

// CRC-32 with the reflected polynomial 0xEDB88320 and initial register 0xFFFFFFFF, returned
// without the final complement (CRC-32/JAMCRC).
uint32_t Crc32(const uint8_t* data, uint32_t count);

// A 32-bit value as five 7-bit groups, least significant first; the fifth holds bits 28 to 31.
void EncodeNumber35(uint32_t value, uint8_t* out);
uint32_t DecodeNumber35(const uint8_t* in);

// A length as two 7-bit groups, least significant first. Only bits 0 to 13 are kept.
constexpr int32_t kMaxLength14 = 0x3FFF;
void EncodeLength14(int32_t length, uint8_t* out);
int32_t DecodeLength14(const uint8_t* in);

}  // namespace wqj5
