// Fuzzes the input port's handling of arbitrary byte streams: every run of bytes that the bus
// takes as SysEx reaches the queue whole, in order, in entries of at most 8192 bytes that each
// end with F7 or fill the buffer. Input: chunks, each a length byte and that many bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "midi/midi_in_port.h"
#include "platform/virtual_midi_bus.h"

namespace {

struct Rig {
  Rig() {
    port = bus.AddInputPort("fuzz");
    in.setDeviceId(port);
    in.StartReceiving();
  }
  wqj5::platform::VirtualMidiBus bus;
  uint32_t port = 0;
  wqj5::CMidiInPort in{bus};
};

// The bus takes one to three bytes led by a status byte other than F0 and F7 as a short message.
bool IsShort(const std::vector<uint8_t>& chunk) {
  return !chunk.empty() && chunk[0] >= 0x80 && chunk[0] != 0xF0 && chunk[0] != 0xF7 &&
         chunk.size() <= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig;
  std::vector<uint8_t> expected;
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    std::vector<uint8_t> chunk(data + at, data + std::min(size, at + length));
    at += chunk.size();
    if (chunk.empty() || IsShort(chunk)) {
      rig->bus.SendToInput(rig->port, chunk);
      continue;
    }
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    rig->bus.SendToInput(rig->port, chunk);
  }
  // An F7 ends whatever message is still open, so that every byte comes out.
  const std::vector<uint8_t> end{0xF7};
  rig->bus.SendToInput(rig->port, end);
  expected.push_back(0xF7);

  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    const auto message = rig->in.TakeMessage();
    if (message.empty()) continue;
    if (message.size() > wqj5::CMidiInPort::kReceiveBufferSize) __builtin_trap();
    if (message.back() != 0xF7 && message.size() != wqj5::CMidiInPort::kReceiveBufferSize)
      __builtin_trap();
    got.insert(got.end(), message.begin(), message.end());
    rig->in.FreeHead();
  }
  if (got != expected) __builtin_trap();
  uint8_t record[4];
  while (rig->in.ReadShortMessage(record, 4) != 0) {
  }
  return 0;
}
