// How the input port cuts the bytes it receives into its entries, as MIDI 1.0 reads a stream:
// - a System Exclusive message runs from F0 to F7. Any other status byte ends it early and then
//   starts the next message, so a message that lost its F7 does not swallow what follows;
// - real-time bytes (F8 to FF) inside a System Exclusive message are taken out and dropped;
// - an entry holds at most `entrySize` bytes: a longer message continues in the next entry;
// - any other message (a status byte 80 to EF, F1 to F6 or a real-time byte, with the data bytes
//   it takes) is a short message of at most three bytes;
// - data bytes that belong to no message, and a lone F7, are dropped.
// A System Exclusive message may continue from one delivery into the next: `state` carries the
// entry under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace wqj5::platform {

struct SplitState {
  std::vector<uint8_t> entry;  // the System Exclusive entry under way
  bool inSysEx = false;
};

struct SplitOutput {
  std::function<void(std::span<const uint8_t>)> entry;         // a System Exclusive entry
  std::function<void(std::span<const uint8_t>)> shortMessage;  // one to three bytes
};

void SplitReceived(SplitState& state, std::span<const uint8_t> bytes, size_t entrySize,
                   const SplitOutput& out);

}  // namespace wqj5::platform
