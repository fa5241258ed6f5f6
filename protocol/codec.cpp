#include "protocol/codec.h"

#include <array>
#include <bit>
#include <cstring>

namespace wqj5 {
namespace {

// One whole group of seven bytes: the top-bits byte, then the seven bytes with bit 7 cleared.
inline void PackGroup(uint8_t* out, const uint8_t* in) {
  uint64_t v = 0;
  std::memcpy(&v, in, 7);  // little-endian: byte i in bits 8i to 8i + 7
  uint8_t top = 0;
  for (int i = 0; i < 7; ++i) top |= static_cast<uint8_t>(((v >> (8 * i + 7)) & 1U) << (6 - i));
  out[0] = top;
  const uint64_t low = v & 0x007F7F7F7F7F7F7FULL;
  std::memcpy(out + 1, &low, 7);
}

static_assert(std::endian::native == std::endian::little, "PackGroup reads bytes little-endian");

}  // namespace

int32_t PackSevenBit(uint8_t* out, const uint8_t* data, int32_t length) {
  int32_t written = 0;
  int32_t start = 0;
  for (; start + 7 <= length; start += 7, written += 8) PackGroup(out + written, data + start);
  if (start < length) {
    // The last, short group.
    uint8_t& top = out[written++];
    top = 0;
    uint8_t mask = 0x40;
    for (; start < length; ++start) {
      const uint8_t b = data[start];
      if ((b & 0x80) != 0) top |= mask;
      out[written++] = b & 0x7F;
      mask >>= 1;
    }
  }
  return written;
}

int32_t UnpackSevenBit(uint8_t* out, const uint8_t* packed, int32_t packedCount) {
  int32_t written = 0;
  for (int32_t start = 0; start < packedCount; start += 8) {
    const int32_t rest = packedCount - start;
    const int32_t size = rest >= 8 ? 7 : rest - 1;
    const uint8_t top = packed[start];
    uint8_t mask = 0x40;
    for (int32_t i = 0; i < size; ++i) {
      uint8_t b = packed[start + 1 + i];
      if ((top & mask) != 0) b |= 0x80;
      out[written++] = b;
      mask >>= 1;
    }
  }
  return written;
}

namespace {

// The reflected CRC-32 polynomial's remainders of each byte value.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t r = byte;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1U) != 0 ? (r >> 1) ^ 0xEDB88320U : r >> 1;
    table[byte] = r;
  }
  return table;
}();

}  // namespace

uint32_t Crc32(const uint8_t* data, uint32_t count) {
  // The common CRC-32 (register preset to all ones, reflected) without its final complement.
  uint32_t r = 0xFFFFFFFFU;
  for (uint32_t i = 0; i < count; ++i) r = (r >> 8) ^ kCrcTable[(r ^ data[i]) & 0xFFU];
  return r;
}

void EncodeNumber35(uint32_t value, uint8_t* out) {
  out[0] = value & 0x7F;
  out[1] = (value >> 7) & 0x7F;
  out[2] = (value >> 14) & 0x7F;
  out[3] = (value >> 21) & 0x7F;
  out[4] = (value >> 28) & 0x0F;
}

uint32_t DecodeNumber35(const uint8_t* in) {
  return (in[0] & 0x7FU) | (in[1] & 0x7FU) << 7 | (in[2] & 0x7FU) << 14 | (in[3] & 0x7FU) << 21 |
         (in[4] & 0x0FU) << 28;
}

void EncodeLength14(int32_t length, uint8_t* out) {
  out[0] = static_cast<uint8_t>(length & 0x7F);
  out[1] = static_cast<uint8_t>((length >> 7) & 0x7F);
}

int32_t DecodeLength14(const uint8_t* in) { return in[0] | in[1] << 7; }

}  // namespace wqj5
