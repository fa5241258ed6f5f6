// The SysEx messages exchanged with the device: byte templates and builders of every message the
// updater sends, and the matcher that recognises the device's messages. No platform calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/codec.h"

namespace wqj5 {

// Maker's SysEx manufacturer identifier and the models the updater accepts, searched in order.
constexpr uint8_t kMakerId = 0x7D;
constexpr std::array<uint8_t, 2> allowedModels{0x6C, 0x6B};
constexpr bool IsAllowedModel(uint8_t model) {
  for (uint8_t m : allowedModels)
    if (m == model) return true;
  return false;
}

// Largest data length that a 14-bit length field can carry.
constexpr int32_t kMaxBlockData = 16383;
// Size of the buffer in which every maker message is assembled.
constexpr size_t kTxBufferSize = 65536;

// MakerMessage frame, shared by every maker message in both directions:
//   0 F0 | 1 7D (maker id) | 2 00 (not examined when received) | 3 model | 4 command
//   | 5.. operands | last F7
struct MakerMessage {
  static constexpr size_t kModelOffset = 3;
  static constexpr size_t kCommandOffset = 4;
  static constexpr size_t kOperandsOffset = 5;
};

// Maker commands.
enum MakerCommand : uint8_t {
  kCmdAcknowledge = 0x00,
  kCmdBeginUpdate = 0x01,
  kCmdWriteBlock = 0x02,
  kCmdFinishUpdate = 0x04,
  kCmdEraseRegion = 0x0A,
  kCmdReadMemory = 0x60,
};

// ---------------------------------------------------------------------------------------------
// Templates. Fields shown as zero are filled in when a message is assembled.

// IdentityRequest: F0 7E 00 06 01 F7 (universal non-real-time, device 0, General Information).
constexpr std::array<uint8_t, 6> kIdentityRequest{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};

// IdentityReply: F0 7E 00 06 02 | 7D | mm 00 (family, low byte first) | 00 00 (member)
//                | 31 30 30 30 (revision "1000") | F7
constexpr std::array<uint8_t, 15> kIdentityReplyTemplate{
    0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
constexpr size_t kIdentityReplyModelOffset = 6;

// Acknowledge: F0 7D 00 mm 00 ss F7 (ss = status).
constexpr std::array<uint8_t, 7> kAcknowledgeTemplate{0xF0, 0x7D, 0x00, 0x00, 0x00, 0x00, 0xF7};
// BeginUpdate: F0 7D 00 mm 01 F7.
constexpr std::array<uint8_t, 6> kBeginUpdateTemplate{0xF0, 0x7D, 0x00, 0x00, 0x01, 0xF7};
// FinishUpdate: F0 7D 00 mm 04 F7.
constexpr std::array<uint8_t, 6> kFinishUpdateTemplate{0xF0, 0x7D, 0x00, 0x00, 0x04, 0xF7};
// WriteBlock header: F0 7D 00 mm 02, then address (5), length (2), packed data, CRC (5), F7.
constexpr std::array<uint8_t, 5> kWriteBlockTemplate{0xF0, 0x7D, 0x00, 0x00, 0x02};
// EraseRegion: F0 7D 00 mm 0A | address (5) | length (5) | F7.
constexpr std::array<uint8_t, 16> kEraseRegionTemplate{0xF0, 0x7D, 0x00, 0x00, 0x0A, 0, 0, 0,
                                                       0,    0,    0,    0,    0,    0, 0, 0xF7};
// ReadMemory: F0 7D 00 mm 60 30 | address (5) | length (5) | F7.
constexpr std::array<uint8_t, 17> kReadMemoryTemplate{0xF0, 0x7D, 0x00, 0x00, 0x60, 0x30, 0, 0,   0,
                                                      0,    0,    0,    0,    0,    0,    0, 0xF7};

// Length of a WriteBlock message carrying n data bytes.
constexpr int32_t WriteBlockLength(int32_t n) { return PackedLength(n) + 18; }

// ---------------------------------------------------------------------------------------------
// Builders. Each writes one message at the start of `out` and returns its length, or -1 when
// `out` is too small or an argument cannot be expressed on the wire.

int32_t BuildIdentityReply(std::span<uint8_t> out, uint8_t model);
// What a reply says of a request: the status an Acknowledge carries, or what the updater made
// of a read reply. A device may send other values too; each refuses the request.
enum class ReplyStatus : uint8_t {
  kOk = 0,
  kBadData = 1,  // the updater's own: a read reply without usable data; never on the wire
  kBadChecksum = 2,
  kOutOfRange = 3,
  kNotErased = 4,
  kNotBegun = 5,
  kNotUpdateMode = 11,
};

int32_t BuildAcknowledge(std::span<uint8_t> out, uint8_t model, uint8_t status);
int32_t BuildBeginUpdate(std::span<uint8_t> out, uint8_t model);
int32_t BuildFinishUpdate(std::span<uint8_t> out, uint8_t model);
// `length` must lie in 0..kMaxBlockData; anything else is refused rather than truncated.
int32_t BuildWriteBlock(std::span<uint8_t> out, uint8_t model, const uint8_t* data, int32_t address,
                        int32_t length);
int32_t BuildEraseRegion(std::span<uint8_t> out, uint8_t model, int32_t address, int32_t length);
int32_t BuildReadMemory(std::span<uint8_t> out, uint8_t model, int32_t address, int32_t length);

// ---------------------------------------------------------------------------------------------
// Device messages.

enum class DeviceMessageKind {
  kIgnored,          // matches no row: not SysEx, another model, an unknown command, too short
  kAcknowledge,      // maker 00: `status`
  kDeviceNotice,     // maker 01, 04 or 05: the updater answers with an Acknowledge
  kSuccessReply,     // maker 02
  kReadNoData,       // maker 60 whose offset 5 is not 04
  kReadWrongSource,  // maker 60, offset 5 = 04, offset 6 not 30
  kReadMemoryReply,  // maker 60 04 30 with its data and checksum: `data*` fields
  kIdentityRequest,  // universal 06 01
  kIdentityReply,    // universal 06 02: `model`
};

struct DeviceMessage {
  DeviceMessageKind kind = DeviceMessageKind::kIgnored;
  uint8_t status = 0;  // kAcknowledge
  uint8_t model = 0;   // kIdentityReply
  // kReadMemoryReply: n data bytes packed in `packedLength` bytes at `packed`, and the checksum
  // the device sent. All lie inside the message.
  int32_t dataLength = 0;
  const uint8_t* packed = nullptr;
  int32_t packedLength = 0;
  uint32_t checksum = 0;
};

// Recognises one received message of `length` bytes. Only bytes inside the message are read; a
// message too short for the offsets that a row reads does not match that row. Maker messages
// match only when their model byte equals `activeModel`.
DeviceMessage MatchDeviceMessage(const uint8_t* bytes, size_t length, uint8_t activeModel);

}  // namespace wqj5

namespace wqj5 {

// What a message is, for a trace: "IdentityRequest", "EraseRegion address 0x140000 length
// 1048576", "Acknowledge status 0", "ReadMemoryReply length 4", "not SysEx". `fromDevice` tells
// the two directions apart (a maker command 01 is BeginUpdate one way, a notice the other). Reads
// only bytes inside the message.
std::string DescribeMessage(std::span<const uint8_t> message, bool fromDevice);

}  // namespace wqj5
