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

// kCrcTables[k][b]: the reflected CRC-32 polynomial's remainder of the byte b followed by k zero
// bytes. With them sixteen bytes are folded into the register at once (slicing by sixteen), in
// portable code, so every build (WebAssembly too) has the same fast checksum.
using CrcTable = std::array<uint32_t, 256>;
constexpr std::array<CrcTable, 16> kCrcTables = [] {
  std::array<CrcTable, 16> tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t r = byte;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1U) != 0 ? (r >> 1) ^ 0xEDB88320U : r >> 1;
    tables[0][byte] = r;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFU];
    }
  return tables;
}();

// Four bytes as a little-endian word, whatever the machine's byte order.
uint32_t LittleEndian32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, uint32_t count) {
  // The common CRC-32 (register preset to all ones, reflected) without its final complement.
  const auto& t = kCrcTables;
  uint32_t r = 0xFFFFFFFFU;
  uint32_t i = 0;
  for (; count - i >= 16; i += 16) {
    const uint8_t* p = data + i;
    const uint32_t w0 = r ^ LittleEndian32(p);
    const uint32_t w1 = LittleEndian32(p + 4);
    const uint32_t w2 = LittleEndian32(p + 8);
    const uint32_t w3 = LittleEndian32(p + 12);
    r = t[15][w0 & 0xFFU] ^ t[14][(w0 >> 8) & 0xFFU] ^ t[13][(w0 >> 16) & 0xFFU] ^ t[12][w0 >> 24] ^
        t[11][w1 & 0xFFU] ^ t[10][(w1 >> 8) & 0xFFU] ^ t[9][(w1 >> 16) & 0xFFU] ^ t[8][w1 >> 24] ^
        t[7][w2 & 0xFFU] ^ t[6][(w2 >> 8) & 0xFFU] ^ t[5][(w2 >> 16) & 0xFFU] ^ t[4][w2 >> 24] ^
        t[3][w3 & 0xFFU] ^ t[2][(w3 >> 8) & 0xFFU] ^ t[1][(w3 >> 16) & 0xFFU] ^ t[0][w3 >> 24];
  }
  for (; i < count; ++i) r = (r >> 8) ^ t[0][(r ^ data[i]) & 0xFFU];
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
