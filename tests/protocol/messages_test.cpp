/*
 * Checks the messages exchanged with the device in both directions: the builders that write them,
 * the matcher that sorts incoming bytes into kinds, and the text that a trace shows for them.
 * Builders run into an oversized buffer and are compared with literal wire bytes. Incoming read
 * replies are put together here from the codec functions, so that they can be cut short, corrupted
 * or given a chosen checksum before the matcher sees them. Malformed input is expected to yield a
 * kind or a refusal, not an out-of-bounds read or write.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wqj5 {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs a builder on a full-size buffer and trims it to the returned length. The EE fill makes a
// byte that was counted but not written stand out in the comparison. A refusal of -1 fails the
// check and is raised to 0 before the resize, since as a size_t it would ask for an enormous
// vector.
Bytes Build(const std::function<int32_t(std::span<uint8_t>)>& build) {
  Bytes out(kTxBufferSize, 0xEE);
  const int32_t n = build(out);
  EXPECT_GE(n, 0);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

struct BuildCase {
  std::string name;
  std::function<int32_t(std::span<uint8_t>)> build;
  Bytes expected;
};

TEST(Builders, WriteTheWireBytes) {
  // Commands to the device open with F0 7D 00, the model and a command byte; addresses, erase and
  // read lengths and checksums follow as five seven-bit groups, low group first. For 0x23F000 the
  // groups are 00 60 0F 01 00. A write block differs in giving its length in just two groups. With
  // length 0 its data pointer may be null, and the checksum is then the untouched starting value,
  // 7F 7F 7F 7F 0F.
  const BuildCase cases[] = {
      {"identity reply before a passed check",
       [](auto out) { return BuildIdentityReply(out, 0x00); },
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7}},
      {"identity reply after a check with 6B",
       [](auto out) { return BuildIdentityReply(out, 0x6B); },
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6B, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7}},
      {"acknowledge",
       [](auto out) { return BuildAcknowledge(out, 0x6C, 0); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7}},
      {"begin update",
       [](auto out) { return BuildBeginUpdate(out, 0x6C); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7}},
      {"finish update",
       [](auto out) { return BuildFinishUpdate(out, 0x6B); },
       {0xF0, 0x7D, 0x00, 0x6B, 0x04, 0xF7}},
      {"erase the last 4096 bytes of MAIN",
       [](auto out) { return BuildEraseRegion(out, 0x6C, 0x23F000, 0x1000); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0x00, 0x60, 0x0F, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
        0xF7}},
      {"erase all of MAIN",
       [](auto out) { return BuildEraseRegion(out, 0x6C, 0x140000, 0x100000); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
        0xF7}},
      {"read 4 bytes at 0x13FFE0",
       [](auto out) { return BuildReadMemory(out, 0x6C, 0x13FFE0, 4); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x30, 0x60, 0x7F, 0x4F, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x00, 0xF7}},
      {"write block of no data",
       [](auto out) { return BuildWriteBlock(out, 0x6C, nullptr, 0x140000, 0); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x02, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0x7F,
        0x7F, 0x0F, 0xF7}},
      {"write block of one byte",
       [](auto out) {
         static const uint8_t kData[] = {0x80};
         // The length 1 becomes 01 00, the data byte 80 is packed as 40 00, and the checksum
         // C0459352 is split into 52 26 16 02 0C. The checksum is taken over the data before
         // packing, not over the bytes on the wire.
         return BuildWriteBlock(out, 0x6C, kData, 0x1000, 1);
       },
       // Crc32 of the one byte 80 is 0xC0459352.
       {0xF0, 0x7D, 0x00, 0x6C, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x40, 0x00, 0x52, 0x26, 0x16, 0x02, 0x0C, 0xF7}},
  };
  // Whole vectors are compared, so a wrong length fails as well as a wrong byte.
  for (const BuildCase& c : cases) EXPECT_EQ(Build(c.build), c.expected) << c.name;
}

TEST(Builders, WriteBlockOfAFullBlockCarriesItsDataAndChecksum) {
  Bytes data(2048);
  // The low byte of i * 37 repeats every 256 bytes; adding i >> 8 makes each 256-byte stretch
  // differ from the others, so data taken from the wrong stretch would be noticed. Byte 0 is 00,
  // for example, and byte 256 is 01.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
  const Bytes msg =
      Build([&](auto out) { return BuildWriteBlock(out, 0x6C, data.data(), 0x140000, 2048); });
  // Five header bytes, five of address, two of length, 2341 of packed data, five of checksum and
  // the closing F7 make 2359.
  ASSERT_EQ(msg.size(), 2359U);
  const Bytes head(msg.begin(), msg.begin() + 12);
  EXPECT_EQ(head, (Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x10}));
  // Between F0 and F7 a System Exclusive message may hold only bytes below 0x80; one with its top
  // bit set would be taken as a status byte.
  for (size_t i = 1; i + 1 < msg.size(); ++i) ASSERT_LT(msg[i], 0x80) << "byte " << i;
  EXPECT_EQ(msg.back(), 0xF7);
  Bytes back(2048);
  // The packed data begins at offset 12, behind the header, address and length, and the checksum
  // follows it directly.
  ASSERT_EQ(UnpackSevenBit(back.data(), &msg[12], 2341), 2048);
  EXPECT_EQ(back, data);
  EXPECT_EQ(DecodeNumber35(&msg[12 + 2341]), Crc32(data.data(), 2048));
}

TEST(Builders, WriteBlockRefusesLengthsThatDoNotFitTheLengthField) {
  // One byte more than the limit is really there, so even the call that must be refused is given a
  // valid range to read.
  Bytes data(kMaxBlockData + 1, 0x55);
  Bytes out(kTxBufferSize);
  EXPECT_EQ(BuildWriteBlock(out, 0x6C, data.data(), 0, kMaxBlockData + 1), -1);
  EXPECT_EQ(BuildWriteBlock(out, 0x6C, data.data(), 0, -1), -1);
  // The largest block, 16383 bytes, fills the fourteen-bit length. It packs to 18724 bytes, and
  // the 18 bytes around them make 18742. One byte more would have its length encoded as 00 00, so
  // the builder has to refuse it.
  EXPECT_EQ(BuildWriteBlock(out, 0x6C, data.data(), 0, kMaxBlockData), 18742);
}

TEST(Builders, RefuseABufferTooSmall) {
  Bytes out(5);
  const uint8_t data[2] = {1, 2};
  // An erase takes 16 bytes, a read 17, an identity reply 15 and a write of two data bytes 21, so
  // five bytes hold none of them. The builders report this with -1 and not with a shortened
  // message.
  EXPECT_EQ(BuildEraseRegion(out, 0x6C, 0, 1), -1);
  EXPECT_EQ(BuildReadMemory(out, 0x6C, 0, 1), -1);
  EXPECT_EQ(BuildIdentityReply(out, 0), -1);
  EXPECT_EQ(BuildWriteBlock(std::span<uint8_t>(out.data(), 5), 0x6C, data, 0, 2), -1);
  EXPECT_EQ(BuildAcknowledge(std::span<uint8_t>(out.data(), 6), 0x6C, 0), -1);
}

// A read reply as the device sends it: F0 7D 00 mm 60 04 30 00 00 | n | packed data | crc | F7.
Bytes ReadReply(uint8_t model, const Bytes& data, uint32_t crc) {
  Bytes msg{0xF0, 0x7D, 0x00, model, 0x60, 0x04, 0x30, 0x00, 0x00};
  msg.resize(11);
  // The vector is grown before the address of an element is taken, because a resize may move the
  // bytes and leave an older pointer dangling.
  EncodeLength14(static_cast<int32_t>(data.size()), &msg[9]);
  msg.resize(11 + static_cast<size_t>(PackedLength(static_cast<int32_t>(data.size()))));
  PackSevenBit(&msg[11], data.data(), static_cast<int32_t>(data.size()));
  // Remembered as an index, which stays valid through the resize that makes room for the checksum.
  const size_t at = msg.size();
  msg.resize(at + 5);
  EncodeNumber35(crc, &msg[at]);
  msg.push_back(0xF7);
  return msg;
}

// Taken over the unpacked data, as in a write block.
uint32_t CrcOf(const Bytes& data) { return Crc32(data.data(), static_cast<uint32_t>(data.size())); }

// Rows that leave out status and model expect both to be 0. An acknowledgement therefore reports
// no model, although its bytes carry one; here just the identity replies fill that field.
struct MatchCase {
  std::string name;
  Bytes bytes;
  DeviceMessageKind kind;
  uint8_t status = 0;
  uint8_t model = 0;
};

using K = DeviceMessageKind;

TEST(MatchDeviceMessage, RecognisesEachRowAndNothingElse) {
  const Bytes stamp{'V', '1', '2', '0'};
  Bytes cut = ReadReply(0x6C, stamp, CrcOf(stamp));
  cut.resize(cut.size() - 2);  // loses the last checksum group and F7
  Bytes hugeLength = ReadReply(0x6C, stamp, CrcOf(stamp));
  // Counting the low seven bits of each byte, 04 FF means 127 * 128 + 4 = 16260 data bytes, while
  // the whole message has 22. The matcher must hold the length against the message size before it
  // looks for the checksum.
  hugeLength[10] = 0xFF;  // a corrupt length byte: far more data than the message holds

  // A message needs only the bytes that its kind is read from: an acknowledgement counts without
  // F7 but not without its status byte, and a read reply must reach the end of its checksum.
  // Messages under 7D for another model are ignored, whereas an identity reply is reported with
  // whatever model it names, so the caller has to judge that model. The third byte is not held to
  // 00, as the row with 10 shows.
  const MatchCase cases[] = {
      {"acknowledge, status 0", {0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7}, K::kAcknowledge, 0},
      {"acknowledge, not in update mode",
       {0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x0B, 0xF7},
       K::kAcknowledge,
       11},
      {"acknowledge, status 255", {0xF0, 0x7D, 0x10, 0x6C, 0x00, 0xFF}, K::kAcknowledge, 255},
      {"acknowledge without its status byte", {0xF0, 0x7D, 0x00, 0x6C, 0x00}, K::kIgnored},
      {"acknowledge for another model", {0xF0, 0x7D, 0x00, 0x6B, 0x00, 0x00, 0xF7}, K::kIgnored},
      {"notice 01", {0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7}, K::kDeviceNotice},
      {"notice 04", {0xF0, 0x7D, 0x00, 0x6C, 0x04, 0xF7}, K::kDeviceNotice},
      {"notice 05, no F7", {0xF0, 0x7D, 0x00, 0x6C, 0x05}, K::kDeviceNotice},
      {"notice for another model", {0xF0, 0x7D, 0x00, 0x6B, 0x01, 0xF7}, K::kIgnored},
      {"success reply", {0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7}, K::kSuccessReply},
      {"command 03", {0xF0, 0x7D, 0x00, 0x6C, 0x03, 0xF7}, K::kIgnored},
      {"command 06", {0xF0, 0x7D, 0x00, 0x6C, 0x06, 0xF7}, K::kIgnored},
      {"command 5F", {0xF0, 0x7D, 0x00, 0x6C, 0x5F, 0xF7}, K::kIgnored},
      {"command 61", {0xF0, 0x7D, 0x00, 0x6C, 0x61, 0x04, 0x30, 0xF7}, K::kIgnored},
      {"command 60, offset 5 = 05", {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x05, 0xF7}, K::kReadNoData},
      {"command 60 cut before offset 5", {0xF0, 0x7D, 0x00, 0x6C, 0x60}, K::kIgnored},
      {"command 60, 04, not 30",
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x04, 0x31, 0xF7},
       K::kReadWrongSource},
      {"command 60, 04, cut before offset 6", {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x04}, K::kIgnored},
      {"read reply", ReadReply(0x6C, stamp, CrcOf(stamp)), K::kReadMemoryReply},
      {"read reply for another model", ReadReply(0x6B, stamp, CrcOf(stamp)), K::kIgnored},
      {"read reply cut inside its checksum", cut, K::kIgnored},
      {"read reply whose length exceeds the message", hugeLength, K::kIgnored},
      {"read reply cut before its length",
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x04, 0x30, 0, 0, 4},
       K::kIgnored},
      {"identity request", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, K::kIdentityRequest},
      {"identity reply, model 6B",
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6B, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7},
       K::kIdentityReply,
       0,
       0x6B},
      {"identity reply of an unknown model",
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x22},
       K::kIdentityReply,
       0,
       0x22},
      {"identity reply cut before its model", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D}, K::kIgnored},
      {"universal 06 03", {0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7}, K::kIgnored},
      {"universal 07 01", {0xF0, 0x7E, 0x00, 0x07, 0x01, 0xF7}, K::kIgnored},
      {"real-time universal", {0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}, K::kIgnored},
      {"first byte not F0", {0x90, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7}, K::kIgnored},
      {"continuation of a long message", {0x12, 0x34, 0x56, 0x78, 0xF7}, K::kIgnored},
      {"empty", {}, K::kIgnored},
      {"lone F0", {0xF0}, K::kIgnored},
      {"maker message cut before its command", {0xF0, 0x7D, 0x00, 0x6C}, K::kIgnored},
  };
  for (const MatchCase& c : cases) {
    // Each message sits in a heap block of exactly its size, so a read past it is caught.
    const auto copy = std::make_unique<uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
    // For the empty row the pointer is not null but has no byte behind it, so the size must be
    // checked before the first byte is read.
    const DeviceMessage m = MatchDeviceMessage(copy.get(), c.bytes.size(), 0x6C);
    EXPECT_EQ(m.kind, c.kind) << c.name;
    EXPECT_EQ(m.status, c.status) << c.name;
    EXPECT_EQ(m.model, c.model) << c.name;
  }
}

TEST(MatchDeviceMessage, ReadReplyGivesItsDataAndChecksum) {
  // The second row's checksum is an arbitrary number, yet the message still counts as a read
  // reply: the matcher passes on the checksum it received, and comparing it with the data is left
  // to the caller.
  const std::pair<Bytes, uint32_t> cases[] = {
      {{'V', '1', '2', '0'}, CrcOf({'V', '1', '2', '0'})},
      {{0x80, 0xFF, 0x00, 0x7F, 0x81, 0xFE, 0x01, 0x02, 0x03}, 0x12345678},
      {{}, 0xFFFFFFFFU},
  };
  for (const auto& [data, crc] : cases) {
    const Bytes msg = ReadReply(0x6B, data, crc);
    const DeviceMessage m = MatchDeviceMessage(msg.data(), msg.size(), 0x6B);
    ASSERT_EQ(m.kind, K::kReadMemoryReply);
    EXPECT_EQ(m.dataLength, static_cast<int32_t>(data.size()));
    // The packed data is not copied but points into the message, at offset 11 behind the header
    // and length, so the message must outlive the result.
    EXPECT_EQ(m.packed, msg.data() + 11);
    EXPECT_EQ(m.packedLength, PackedLength(static_cast<int32_t>(data.size())));
    EXPECT_EQ(m.checksum, crc);
    Bytes back(data.size());
    EXPECT_EQ(UnpackSevenBit(back.data(), m.packed, m.packedLength),
              static_cast<int32_t>(data.size()));
    EXPECT_EQ(back, data);
  }
  // The four-byte reads of the version check give 22-byte replies.
  EXPECT_EQ(ReadReply(0x6C, {1, 2, 3, 4}, 0).size(), 22U);
}

// A trace names each message both ways, and a short or foreign message never reads past its end.
TEST(DescribeMessage, NamesEachMessageAndItsFields) {
  std::array<uint8_t, 64> buffer{};
  // Each row builds into the same buffer, so the message is copied out before the next row
  // overwrites it. The longest one here, the write block of four bytes, takes 23 of the 64.
  const auto built = [&](int32_t length) { return Bytes(buffer.begin(), buffer.begin() + length); };
  const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    Bytes message;
    bool fromDevice;
    std::string text;
  };
  // The same bytes can mean different things by direction: F0 7D 00 6C 01 F7 is BeginUpdate on its
  // way to the device and DeviceNotice 01 coming from it, and command 02 is WriteBlock or
  // SuccessReply. Addresses are printed in hexadecimal and lengths in decimal, so 0x100000 reads
  // 1048576. A message that ends before its fields is still named, with "(short)" in their place.
  const Case cases[] = {
      {Bytes(kIdentityRequest.begin(), kIdentityRequest.end()), false, "IdentityRequest"},
      {built(BuildIdentityReply(buffer, 0x6C)), true, "IdentityReply model 6C"},
      {built(BuildBeginUpdate(buffer, 0x6C)), false, "BeginUpdate model 6C"},
      {built(BuildBeginUpdate(buffer, 0x6C)), true, "DeviceNotice 01 model 6C"},
      {built(BuildEraseRegion(buffer, 0x6B, 0x140000, 0x100000)), false,
       "EraseRegion address 0x140000 length 1048576 model 6B"},
      {built(BuildWriteBlock(buffer, 0x6C, data, 0x140800, 4)), false,
       "WriteBlock address 0x140800 length 4 model 6C"},
      {built(BuildReadMemory(buffer, 0x6C, 0x23FFE0, 4)), false,
       "ReadMemory address 0x23FFE0 length 4 model 6C"},
      {ReadReply(0x6C, {1, 2, 3, 4}, 0), true, "ReadMemoryReply length 4 model 6C"},
      {built(BuildAcknowledge(buffer, 0x6C, 11)), true, "Acknowledge status 11 model 6C"},
      {built(BuildFinishUpdate(buffer, 0x6C)), false, "FinishUpdate model 6C"},
      {{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7}, true, "SuccessReply model 6C"},
      {{0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0xF7}, false, "EraseRegion (short) model 6C"},
      {{0xF0, 0x7D, 0x00, 0x6C, 0x60, 0xF7}, true, "ReadMemory answer without data model 6C"},
      {{0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, true, "IdentityReply (short)"},
      {{0xF0, 0x41, 0x10, 0xF7}, true, "other SysEx"},
      {{0x90, 0x40, 0x7F}, true, "not SysEx"},
      {{}, true, "not SysEx"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeMessage(c.message, c.fromDevice), c.text) << c.text;
}

// The matcher itself takes any model in an identity reply, so this is the check that tells a
// supported unit from another one. Model 00, which an identity reply can also carry, is not
// allowed.
TEST(Models, AllowedModelsAreSixCAndSixB) {
  EXPECT_TRUE(IsAllowedModel(0x6C));
  EXPECT_TRUE(IsAllowedModel(0x6B));
  EXPECT_FALSE(IsAllowedModel(0x00));
}

}  // namespace
}  // namespace wqj5
