// wqj5-demo: runs what the updater can do so far against an in-process device port. It opens
// the device's output port on the virtual bus, sends the requests that open an update (identity
// request, begin, erase, the first firmware block, finish) and prints the bytes the device got.
#include <cstdio>
#include <mutex>
#include <vector>

#include "midi/message_sender.h"
#include "midi/midi_out_port.h"
#include "platform/virtual_midi_bus.h"

namespace {

void PrintMessage(std::span<const uint8_t> bytes) {
  constexpr size_t kShown = 24;
  std::printf("device received %5zu bytes:", bytes.size());
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) std::printf(" %02X", bytes[i]);
  if (bytes.size() > kShown) std::printf(" ... %02X", bytes.back());
  std::printf("\n");
}

}  // namespace

int main() {
  using namespace wqj5;
  platform::VirtualMidiBus bus;
  bus.AddOutputPort("Midi Through Port-0");
  const uint32_t devicePort = bus.AddOutputPort("MIDIOUT2 (TAVO WQJ-5)", PrintMessage);

  CMidiOutPort port(bus);
  std::printf("output ports:\n");
  for (uint32_t id = 0; id < port.PortCount(); ++id) {
    char name[kPortNameBufferSize];
    port.GetPortName(id, name);
    std::printf("  %u: %s\n", id, name);
  }
  if (port.Open(devicePort) != 1) {
    std::printf("Can't open MIDI Out device.\n");
    return 1;
  }

  ModelState models;
  MessageSender sender(port, models);
  std::vector<uint8_t> block(2048);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);

  const uint8_t model = models.activeModel.load();
  int failures = 0;
  failures += sender.SendIdentityRequest() != 0;
  failures += sender.SendBeginUpdate() != 0;
  failures += sender.SendEraseRegion(model, 0x23F000, 0x1000) != 0;
  failures += sender.SendEraseRegion(model, 0x140000, 0x100000) != 0;
  failures += sender.SendWriteBlock(model, block.data(), 0x140000, 2048) != 0;
  failures += sender.SendFinishUpdate() != 0;
  port.Close();
  std::printf("%d of 6 sends failed\n", failures);
  return failures == 0 ? 0 : 1;
}
