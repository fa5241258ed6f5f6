#include "protocol/messages.h"

#include <algorithm>
#include <cstdio>

namespace wqj5 {
namespace {

// Copies a template to the start of `out` and writes the model byte at offset 3.
template <size_t N>
bool StartMakerMessage(std::span<uint8_t> out, const std::array<uint8_t, N>& tmpl, uint8_t model) {
  if (out.size() < N) return false;
  std::copy(tmpl.begin(), tmpl.end(), out.begin());
  out[MakerMessage::kModelOffset] = model;
  return true;
}

// Writes address and length as two five-group numbers at `offset` and `offset + 5`.
void PutAddressAndLength(std::span<uint8_t> out, size_t offset, int32_t address, int32_t length) {
  EncodeNumber35(static_cast<uint32_t>(address), &out[offset]);
  EncodeNumber35(static_cast<uint32_t>(length), &out[offset + 5]);
}

// One row of the device messages the updater recognises among maker messages addressed to the
// active model: the command at offset 4, what it is, and how many bytes the row reads.
struct MakerRow {
  uint8_t command;
  DeviceMessageKind kind;
  size_t minLength;
};
constexpr std::array<MakerRow, 5> kMakerRows{{
    {0x00, DeviceMessageKind::kAcknowledge, 6},  // status at offset 5
    {0x01, DeviceMessageKind::kDeviceNotice, 5},
    {0x02, DeviceMessageKind::kSuccessReply, 5},
    {0x04, DeviceMessageKind::kDeviceNotice, 5},
    {0x05, DeviceMessageKind::kDeviceNotice, 5},
}};

// Command 60 from the device:
//   F0 7D xx mm 60 | 04 (data reply) | 30 (answers ReadMemory) | 2 bytes not examined
//   | n (two groups) | n bytes seven-bit packed (P bytes) | Crc32 of the data (5 groups) | F7
DeviceMessage MatchReadReply(const uint8_t* bytes, size_t length) {
  DeviceMessage m;
  if (length < 6) return m;
  if (bytes[5] != 0x04) {
    m.kind = DeviceMessageKind::kReadNoData;
    return m;
  }
  if (length < 7) return m;
  if (bytes[6] != 0x30) {
    m.kind = DeviceMessageKind::kReadWrongSource;
    return m;
  }
  constexpr size_t kDataOffset = 11;
  if (length < kDataOffset) return m;
  const int32_t n = bytes[9] | bytes[10] << 7;
  const int32_t packedLength = PackedLength(n);
  if (length < kDataOffset + static_cast<size_t>(packedLength) + 5) return m;
  m.kind = DeviceMessageKind::kReadMemoryReply;
  m.dataLength = n;
  m.packed = bytes + kDataOffset;
  m.packedLength = packedLength;
  m.checksum = DecodeNumber35(bytes + kDataOffset + packedLength);
  return m;
}

}  // namespace

// IdentityReply: the 15-byte template with `model` at offset 6.
int32_t BuildIdentityReply(std::span<uint8_t> out, uint8_t model) {
  if (out.size() < kIdentityReplyTemplate.size()) return -1;
  std::copy(kIdentityReplyTemplate.begin(), kIdentityReplyTemplate.end(), out.begin());
  out[kIdentityReplyModelOffset] = model;
  return static_cast<int32_t>(kIdentityReplyTemplate.size());
}

// Acknowledge: F0 7D 00 mm 00 ss F7.
int32_t BuildAcknowledge(std::span<uint8_t> out, uint8_t model, uint8_t status) {
  if (!StartMakerMessage(out, kAcknowledgeTemplate, model)) return -1;
  out[5] = status;
  return static_cast<int32_t>(kAcknowledgeTemplate.size());
}

// BeginUpdate: F0 7D 00 mm 01 F7.
int32_t BuildBeginUpdate(std::span<uint8_t> out, uint8_t model) {
  if (!StartMakerMessage(out, kBeginUpdateTemplate, model)) return -1;
  return static_cast<int32_t>(kBeginUpdateTemplate.size());
}

// FinishUpdate: F0 7D 00 mm 04 F7.
int32_t BuildFinishUpdate(std::span<uint8_t> out, uint8_t model) {
  if (!StartMakerMessage(out, kFinishUpdateTemplate, model)) return -1;
  return static_cast<int32_t>(kFinishUpdateTemplate.size());
}

// WriteBlock (P + 18 bytes, P = packed length of n):
//   0      F0 7D 00 mm 02
//   5      flash address, five groups
//   10     n, two groups
//   12     the n data bytes, seven-bit packed
//   12+P   Crc32 of the n plain data bytes, five groups
//   17+P   F7
int32_t BuildWriteBlock(std::span<uint8_t> out, uint8_t model, const uint8_t* data, int32_t address,
                        int32_t length) {
  if (length < 0 || length > kMaxBlockData) return -1;
  const int32_t total = WriteBlockLength(length);
  if (out.size() < static_cast<size_t>(total)) return -1;
  StartMakerMessage(out, kWriteBlockTemplate, model);
  EncodeNumber35(static_cast<uint32_t>(address), &out[5]);
  EncodeLength14(length, &out[10]);
  const int32_t packed = PackSevenBit(&out[12], data, length);
  EncodeNumber35(Crc32(data, static_cast<uint32_t>(length)), &out[12 + packed]);
  out[17 + packed] = 0xF7;
  return total;
}

// EraseRegion: F0 7D 00 mm 0A | address (5 groups) | length in bytes (5 groups) | F7.
int32_t BuildEraseRegion(std::span<uint8_t> out, uint8_t model, int32_t address, int32_t length) {
  if (!StartMakerMessage(out, kEraseRegionTemplate, model)) return -1;
  PutAddressAndLength(out, 5, address, length);
  return static_cast<int32_t>(kEraseRegionTemplate.size());
}

// ReadMemory: F0 7D 00 mm 60 30 | address (5 groups) | byte count (5 groups) | F7.
int32_t BuildReadMemory(std::span<uint8_t> out, uint8_t model, int32_t address, int32_t length) {
  if (!StartMakerMessage(out, kReadMemoryTemplate, model)) return -1;
  PutAddressAndLength(out, 6, address, length);
  return static_cast<int32_t>(kReadMemoryTemplate.size());
}

DeviceMessage MatchDeviceMessage(const uint8_t* bytes, size_t length, uint8_t activeModel) {
  DeviceMessage m;
  if (length < 5 || bytes[0] != 0xF0) return m;
  if (bytes[1] == kMakerId) {
    if (bytes[MakerMessage::kModelOffset] != activeModel) return m;
    const uint8_t command = bytes[MakerMessage::kCommandOffset];
    if (command == kCmdReadMemory) return MatchReadReply(bytes, length);
    for (const MakerRow& row : kMakerRows) {
      if (row.command != command || length < row.minLength) continue;
      m.kind = row.kind;
      if (row.kind == DeviceMessageKind::kAcknowledge)
        m.status = bytes[MakerMessage::kOperandsOffset];
      return m;
    }
    return m;
  }
  if (bytes[1] == 0x7E && bytes[3] == 0x06) {
    if (bytes[4] == 0x01) {
      m.kind = DeviceMessageKind::kIdentityRequest;
    } else if (bytes[4] == 0x02 && length >= 7) {
      m.kind = DeviceMessageKind::kIdentityReply;
      m.model = bytes[6];
    }
  }
  return m;
}

}  // namespace wqj5

namespace wqj5 {
namespace {

// " address 0x140000 length 2048" from two five-group numbers at `offset`, where the message
// holds them.
std::string AddressAndLength(std::span<const uint8_t> m, size_t offset) {
  if (m.size() < offset + 10) return " (short)";
  char text[64];
  std::snprintf(text, sizeof text, " address 0x%X length %u", DecodeNumber35(&m[offset]),
                DecodeNumber35(&m[offset + 5]));
  return text;
}

}  // namespace

std::string DescribeMessage(std::span<const uint8_t> m, bool fromDevice) {
  if (m.size() < 2 || m.front() != 0xF0 || m.back() != 0xF7) return "not SysEx";
  if (m.size() >= 5 && m[1] == 0x7E && m[3] == 0x06) {
    if (m[4] == 0x01) return "IdentityRequest";
    if (m[4] == 0x02) {
      if (m.size() <= kIdentityReplyModelOffset) return "IdentityReply (short)";
      char text[40];
      std::snprintf(text, sizeof text, "IdentityReply model %02X", m[kIdentityReplyModelOffset]);
      return text;
    }
  }
  if (m.size() < 6 || m[1] != kMakerId) return "other SysEx";
  char model[16];
  std::snprintf(model, sizeof model, " model %02X", m[MakerMessage::kModelOffset]);
  const uint8_t command = m[MakerMessage::kCommandOffset];
  std::string what;
  switch (command) {
    case kCmdAcknowledge:
      what = m.size() >= 7 ? "Acknowledge status " + std::to_string(m[5]) : "Acknowledge (short)";
      break;
    case kCmdBeginUpdate:
      what = fromDevice ? "DeviceNotice 01" : "BeginUpdate";
      break;
    case kCmdWriteBlock:
      if (fromDevice) {
        what = "SuccessReply";
      } else if (m.size() >= 12) {
        char text[64];
        std::snprintf(text, sizeof text, "WriteBlock address 0x%X length %d", DecodeNumber35(&m[5]),
                      DecodeLength14(&m[10]));
        what = text;
      } else {
        what = "WriteBlock (short)";
      }
      break;
    case kCmdFinishUpdate:
      what = fromDevice ? "DeviceNotice 04" : "FinishUpdate";
      break;
    case 0x05:
      what = fromDevice ? "DeviceNotice 05" : "maker command 05";
      break;
    case kCmdEraseRegion:
      what = "EraseRegion" + AddressAndLength(m, 5);
      break;
    case kCmdReadMemory:
      if (!fromDevice) {
        what = "ReadMemory" + AddressAndLength(m, 6);
      } else {
        const DeviceMessage reply = MatchReadReply(m.data(), m.size());
        what = reply.kind == DeviceMessageKind::kReadMemoryReply
                   ? "ReadMemoryReply length " + std::to_string(reply.dataLength)
                   : "ReadMemory answer without data";
      }
      break;
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "maker command %02X", command);
      what = text;
    }
  }
  return what + model;
}

}  // namespace wqj5
