// Fuzzes the reply dispatcher's interpretation of one received message, with any active model
// and any readTotal. Input: byte 0 = active model, bytes 1-3 = readTotal, the rest = the message.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/reply_dispatcher.h"
#include "platform/virtual_midi_bus.h"

namespace {

struct Rig {
  wqj5::platform::VirtualMidiBus bus;
  wqj5::CMidiOutPort out{bus};  // never opened: the dispatcher's answers fail at once
  wqj5::CMidiInPort in{bus};
  wqj5::ExchangeState state;
  wqj5::MessageSender sender{out, state.models};
  wqj5::ReadBuffer readBuffer;
  wqj5::ReplyDispatcher dispatcher{in, sender, state, readBuffer};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig;
  if (size < 4) return 0;
  rig->state.models.activeModel = data[0];
  const int32_t total = data[1] | data[2] << 8 | (data[3] & 0x7F) << 16;
  rig->readBuffer.SetTotal(total);
  // The message in a heap block of exactly its size, so that a read past it is caught.
  const std::vector<uint8_t> message(data + 4, data + size);
  const int32_t before = rig->readBuffer.readTotal();
  rig->dispatcher.Interpret(message);
  const int32_t after = rig->readBuffer.readTotal();
  if (after < before || after > wqj5::ReadBuffer::kSize) __builtin_trap();
  return 0;
}
