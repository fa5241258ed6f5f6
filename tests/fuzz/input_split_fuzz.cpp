// Fuzzes how the input port cuts received bytes into entries (SplitReceived) against a model of
// MIDI 1.0's reading of a stream:
// - the entries, joined, are exactly the System Exclusive bytes of the stream: from each F0 to
//   its F7 or to the next status byte that ends it, without real-time bytes;
// - an entry is never empty nor longer than the entry size, holds F0 only first and F7 only
//   last, and no other status byte: a message that lost its F7 never swallows the next one;
// - a short message is one to three bytes: a status byte other than F0 and F7, then data bytes.
// Input: an entry-size byte, then deliveries, each a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi/received_split.h"

namespace {

bool IsStatus(uint8_t b) { return b >= 0x80; }

// The System Exclusive bytes of the whole stream, as MIDI 1.0 reads it.
std::vector<uint8_t> SysExBytes(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out;
  bool in = false;
  for (uint8_t b : stream) {
    if (in && b >= 0xF8) continue;
    if (in && IsStatus(b) && b != 0xF7) in = false;
    if (!in && b == 0xF0) {
      in = true;
      out.push_back(b);
      continue;
    }
    if (!in) continue;
    out.push_back(b);
    if (b == 0xF7) in = false;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t entrySize = data[0] == 0 ? 8192 : data[0] % 64 + 1;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> joined;
  const wqj5::platform::SplitOutput out{
      [&](std::span<const uint8_t> entry) {
        if (entry.empty() || entry.size() > entrySize) __builtin_trap();
        for (size_t i = 0; i < entry.size(); ++i) {
          const uint8_t b = entry[i];
          const bool allowed =
              !IsStatus(b) || (b == 0xF0 && i == 0) || (b == 0xF7 && i + 1 == entry.size());
          if (!allowed) __builtin_trap();
        }
        joined.insert(joined.end(), entry.begin(), entry.end());
      },
      [](std::span<const uint8_t> message) {
        if (message.empty() || message.size() > 3) __builtin_trap();
        if (!IsStatus(message[0]) || message[0] == 0xF0 || message[0] == 0xF7) __builtin_trap();
        for (size_t i = 1; i < message.size(); ++i)
          if (IsStatus(message[i])) __builtin_trap();
      }};
  wqj5::platform::SplitState state;
  for (size_t at = 1; at < size;) {
    const size_t length = data[at++];
    const size_t end = at + length < size ? at + length : size;
    const std::vector<uint8_t> delivery(data + at, data + end);
    at = end;
    stream.insert(stream.end(), delivery.begin(), delivery.end());
    wqj5::platform::SplitReceived(state, delivery, entrySize, out);
  }
  // The entry still under way holds the rest of an unfinished message.
  joined.insert(joined.end(), state.entry.begin(), state.entry.end());
  if (joined != SysExBytes(stream)) __builtin_trap();
  return 0;
}
