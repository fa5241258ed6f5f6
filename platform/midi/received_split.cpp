#include "platform/midi/received_split.h"

namespace wqj5::platform {
namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;

bool IsStatus(uint8_t b) { return (b & 0x80) != 0; }
bool IsRealTime(uint8_t b) { return b >= 0xF8; }

// How many data bytes follow a short message's status byte.
size_t DataBytes(uint8_t status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
  if (status == 0xF1 || status == 0xF3) return 1;
  if (status == 0xF2) return 2;
  return 0;
}

void Emit(SplitState& state, const SplitOutput& out) {
  if (!state.entry.empty() && out.entry) out.entry(state.entry);
  state.entry.clear();
}

}  // namespace

void SplitReceived(SplitState& state, std::span<const uint8_t> bytes, size_t entrySize,
                   const SplitOutput& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    if (state.inSysEx) {
      if (IsRealTime(b)) {
        ++i;
        continue;
      }
      if (IsStatus(b) && b != kSysExEnd) {
        // The message ended without its F7; this byte starts the next one.
        Emit(state, out);
        state.inSysEx = false;
        continue;
      }
      state.entry.push_back(b);
      ++i;
      if (b == kSysExEnd) {
        Emit(state, out);
        state.inSysEx = false;
      } else if (state.entry.size() >= entrySize) {
        Emit(state, out);  // the message goes on in the next entry
      }
      continue;
    }
    if (b == kSysExStart) {
      state.inSysEx = true;
      state.entry.assign(1, b);
      ++i;
      if (state.entry.size() >= entrySize) Emit(state, out);
      continue;
    }
    if (!IsStatus(b) || b == kSysExEnd) {
      ++i;  // belongs to no message
      continue;
    }
    // A short message: its status and the data bytes that follow it, up to the next status.
    uint8_t message[3] = {b, 0, 0};
    size_t length = 1;
    ++i;
    for (size_t wanted = DataBytes(b); wanted > 0 && i < bytes.size() && !IsStatus(bytes[i]);
         --wanted)
      message[length++] = bytes[i++];
    if (out.shortMessage) out.shortMessage(std::span<const uint8_t>(message, length));
  }
}

}  // namespace wqj5::platform
