#include "protocol/codec.h"

#include <array>

namespace wqj5 {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1U) != 0 ? (r >> 1) ^ 0xEDB88320U : r >> 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096U);
static_assert(kCrcTable[128] == 0xEDB88320U);

}  // namespace

int32_t PackSevenBit(uint8_t* out, const uint8_t* data, int32_t length) {
  int32_t written = 0;
  for (int32_t start = 0; start < length; start += 7) {
    const int32_t size = start + 7 <= length ? 7 : length - start;
    uint8_t& top = out[written++];
    top = 0;
    uint8_t mask = 0x40;
    for (int32_t i = 0; i < size; ++i) {
      const uint8_t b = data[start + i];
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

uint32_t Crc32(const uint8_t* data, uint32_t count) {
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
