// Fuzzes the reply dispatcher's interpretation of one received message, with any active model
// and any readTotal. Input: byte 0 = active model, bytes 1-3 = readTotal, the rest = the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/update_session.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace {

// An observer that nothing reaches: the fuzzer runs no operation.
class NoWindow : public wqj5::OperationObserver {
 public:
  void OnEvent(const wqj5::OperationEvent&) override {}
};

// The session as a window builds it; its output is never opened, so the dispatcher's answers
// fail at once.
struct Rig {
  wqj5::platform::VirtualMidiBus bus;
  NoWindow window;
  wqj5::UpdateSession session{window, bus};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig;
  if (size < 4) return 0;
  rig->session.state.models.activeModel = data[0];
  const int32_t total = data[1] | data[2] << 8 | (data[3] & 0x7F) << 16;
  rig->session.readBuffer.SetTotal(total);
  // The message in a heap block of exactly its size, so that a read past it is caught.
  const std::vector<uint8_t> message(data + 4, data + size);
  const int32_t before = rig->session.readBuffer.readTotal();
  rig->session.dispatcher.Interpret(message);
  const int32_t after = rig->session.readBuffer.readTotal();
  if (after < before || after > wqj5::ReadBuffer::kSize) __builtin_trap();
  return 0;
}
