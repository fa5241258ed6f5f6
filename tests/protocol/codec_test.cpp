/*
 * Checks the byte-level codec beneath the device messages: packing eight-bit data into bytes below
 * 0x80, the block checksum, and numbers and lengths split into seven-bit groups. Fixed tables pin
 * the exact wire bytes, round trips show that decoding undoes encoding at lengths the tables skip,
 * and a bit-by-bit checksum gives a second opinion on Crc32. Guard bytes show writes past the end
 * of an output. The tests share no state, and random data comes from fixed seeds, so a failure
 * repeats on the next run.
 */
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace wqj5 {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is sized by PackedLength before packing, so the check on the returned count ties the
// two functions together. It is an EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value.
Bytes Pack(const Bytes& data) {
  Bytes out(static_cast<size_t>(PackedLength(static_cast<int32_t>(data.size()))));
  const int32_t n = PackSevenBit(out.data(), data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(n, static_cast<int32_t>(out.size()));
  return out;
}

TEST(PackSevenBit, PacksAndUnpacksToTheWireBytes) {
  // Each group of up to seven data bytes is led by a byte of their top bits, the first one's at
  // bit 6. In the last row 9A, BC and DE come fifth to seventh, so the leader is 04 + 02 + 01 =
  // 07; F0 starts a new group, 40 70.
  const std::pair<Bytes, Bytes> cases[] = {
      {{}, {}},
      {{0x80}, {0x40, 0x00}},
      {{0xFF}, {0x40, 0x7F}},
      {{0x7F}, {0x00, 0x7F}},
      {{0x80, 0, 0, 0, 0, 0, 0x81}, {0x41, 0, 0, 0, 0, 0, 0, 0x01}},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
       {0x07, 0x12, 0x34, 0x56, 0x78, 0x1A, 0x3C, 0x5E, 0x40, 0x70}},
  };
  for (const auto& [data, packed] : cases) {
    EXPECT_EQ(Pack(data), packed) << testing::PrintToString(data);
    Bytes back(data.size());
    EXPECT_EQ(UnpackSevenBit(back.data(), packed.data(), static_cast<int32_t>(packed.size())),
              static_cast<int32_t>(data.size()));
    EXPECT_EQ(back, data);
  }
}

TEST(PackedLength, MatchesTheRuleForTheListedLengths) {
  // The result is n plus one leader byte for each group of seven begun: 2048 bytes make 293
  // groups, hence 2341. A negative n counts as no data.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 2},        {4, 5},       {6, 7},
                                               {7, 8},   {8, 10},       {2048, 2341}, {-3, 0},
                                               {13, 15}, {16383, 18724}};
  for (auto [n, p] : cases) EXPECT_EQ(PackedLength(n), p) << "n = " << n;
}

TEST(PackSevenBit, RoundTripsEveryLengthUpTo64) {
  std::mt19937 rng(7);
  for (int32_t n = 0; n <= 64; ++n) {
    for (int fill = 0; fill < 3; ++fill) {
      Bytes data(static_cast<size_t>(n));
      // The first fill sets every top bit, the second none, and the third mixes them.
      for (auto& b : data) b = fill == 0 ? 0xFF : fill == 1 ? 0x00 : static_cast<uint8_t>(rng());
      const Bytes packed = Pack(data);
      for (uint8_t b : packed) ASSERT_LT(b, 0x80) << "n = " << n;
      Bytes back(data.size());
      ASSERT_EQ(UnpackSevenBit(back.data(), packed.data(), static_cast<int32_t>(packed.size())), n);
      EXPECT_EQ(back, data) << "n = " << n;
    }
  }
}

TEST(PackSevenBit, NegativeLengthWritesNothing) {
  uint8_t out[2] = {0xAA, 0xAA};
  // Packing this byte would put 40 in out[0], so a surviving AA shows that it was left alone.
  const uint8_t data[1] = {0x80};
  EXPECT_EQ(PackSevenBit(out, data, -1), 0);
  EXPECT_EQ(out[0], 0xAA);
}

// Unpacking writes exactly the data bytes that the packed count implies and nothing behind them:
// thirteen data bytes pack to fifteen, whose last group of seven carries six data bytes; a lone
// top-bits byte at the end carries none.
TEST(UnpackSevenBit, NeverWritesPastTheImpliedLength) {
  constexpr uint8_t kGuard = 0xA5;
  for (int32_t count = -1; count <= 64; ++count) {
    // Input of all 7F unpacks to FF, which differs from the guard, so a stray write cannot pass
    // for an untouched byte. The max keeps a count of -1 from turning into a huge size.
    Bytes packed(static_cast<size_t>(std::max(count, 0)), 0x7F);
    const int32_t expected = UnpackedLength(count);
    Bytes out(static_cast<size_t>(expected) + 8, kGuard);
    ASSERT_EQ(UnpackSevenBit(out.data(), packed.data(), count), expected) << "count " << count;
    for (size_t i = static_cast<size_t>(expected); i < out.size(); ++i)
      ASSERT_EQ(out[i], kGuard) << "count " << count << " wrote byte " << i;
  }
  EXPECT_EQ(UnpackedLength(15), 13);
  EXPECT_EQ(UnpackedLength(9), 7);
  EXPECT_EQ(UnpackedLength(0), 0);
}

TEST(UnpackSevenBit, IgnoresBitSevenOfTheTopBitsByte) {
  // Bit 6 of C0 is the data byte's top bit and gives 01 | 80 = 81; bit 7 stands for no data byte.
  const uint8_t packed[] = {0xC0, 0x01};
  uint8_t out[1] = {};
  ASSERT_EQ(UnpackSevenBit(out, packed, 2), 1);
  EXPECT_EQ(out[0], 0x81);
}

TEST(Crc32, MatchesTheCheckValues) {
  // Without the final complement, "123456789" gives 340BC6D9, the inverse of the usual CRC-32
  // check value CBF43926, and empty input leaves the starting register.
  const std::pair<std::string_view, uint32_t> cases[] = {
      {"", 0xFFFFFFFFU}, {"123456789", 0x340BC6D9U}, {"abc", 0xCADBBE3DU}};
  for (auto [text, crc] : cases) {
    EXPECT_EQ(
        Crc32(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())),
        crc)
        << text;
  }
}

// The checksum by its definition, one bit at a time: reflected polynomial 0xEDB88320, register
// starting at FFFFFFFF, no final complement.
uint32_t BitwiseCrc(const Bytes& data) {
  uint32_t r = 0xFFFFFFFFU;
  for (uint8_t byte : data) {
    r ^= byte;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1U) != 0 ? (r >> 1) ^ 0xEDB88320U : r >> 1;
  }
  return r;
}

TEST(Crc32, FollowsItsDefinitionForEveryBlockLength) {
  std::mt19937 rng(11);
  for (size_t n : {1U, 2U, 3U, 7U, 8U, 15U, 16U, 63U, 64U, 65U, 1000U, 2047U, 2048U}) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(Crc32(data.data(), static_cast<uint32_t>(n)), BitwiseCrc(data)) << "n = " << n;
  }
}

struct NumberCase {
  uint32_t value;
  Bytes groups;
};

TEST(Number35, EncodesAndDecodesTheListedValues) {
  // Groups run from the low seven bits up: 0x140000 has bits 18 and 20 set, which are bits 4 and 6
  // of the third group, 50. The fifth group holds just bits 28 to 31, so 0F is its largest value.
  const NumberCase cases[] = {{0xFFFFFFFFU, {0x7F, 0x7F, 0x7F, 0x7F, 0x0F}},
                              {0x340BC6D9U, {0x59, 0x0D, 0x2F, 0x20, 0x03}},
                              {0x140000, {0x00, 0x00, 0x50, 0x00, 0x00}},
                              {0x100000, {0x00, 0x00, 0x40, 0x00, 0x00}},
                              {0x23F000, {0x00, 0x60, 0x0F, 0x01, 0x00}},
                              {0x1000, {0x00, 0x20, 0x00, 0x00, 0x00}},
                              {0, {0, 0, 0, 0, 0}}};
  for (const NumberCase& c : cases) {
    Bytes out(5);
    EncodeNumber35(c.value, out.data());
    EXPECT_EQ(out, c.groups) << std::hex << c.value;
    EXPECT_EQ(DecodeNumber35(c.groups.data()), c.value) << std::hex << c.value;
  }
}

TEST(Number35, DecodeIgnoresBitsOutsideTheGroups) {
  const uint8_t groups[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DecodeNumber35(groups), 0xFFFFFFFFU);
  // The 70 would land in bits 32 to 34, beyond a 32-bit value, and each 80 is a bit 7 that belongs
  // to no group.
  const uint8_t high[5] = {0x80, 0x80, 0x80, 0x80, 0x70};
  EXPECT_EQ(DecodeNumber35(high), 0U);
}

TEST(Length14, KeepsOnlyFourteenBits) {
  // 2048 is 16 * 128, so it goes out as 00 10. 16384 needs a fifteenth bit, which is cut without
  // an error, so a caller has to check the range before encoding.
  const std::pair<int32_t, Bytes> cases[] = {
      {2048, {0x00, 0x10}}, {4, {0x04, 0x00}}, {16383, {0x7F, 0x7F}}, {16384, {0x00, 0x00}}};
  for (const auto& [length, groups] : cases) {
    Bytes out(2);
    EncodeLength14(length, out.data());
    EXPECT_EQ(out, groups) << length;
    EXPECT_EQ(DecodeLength14(out.data()), length & kMaxLength14);
  }
}

}  // namespace
}  // namespace wqj5
