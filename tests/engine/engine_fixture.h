// The whole exchange over the virtual bus: the emulated device, both ports, the dispatcher and
// the controller, on a clock ten times faster than real time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "engine/reply_dispatcher.h"
#include "engine/update_session.h"
#include "fake_window.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "protocol/codec.h"

namespace wqj5::testing_support {

constexpr uint32_t kClockDivisor = 10;

// What a message from the updater is, for reading the device's record.
inline std::string KindOf(const std::vector<uint8_t>& m) {
  if (m.size() >= 5 && m[1] == 0x7E) return m[4] == 0x01 ? "identity" : "identity-reply";
  if (m.size() < 5 || m[1] != 0x7D) return "other";
  switch (m[4]) {
    case 0x00:
      return "ack";
    case 0x01:
      return "begin";
    case 0x02:
      return "write";
    case 0x04:
      return "finish";
    case 0x0A:
      return "erase";
    case 0x60:
      return "read";
    default:
      return "other";
  }
}

// The name the service gives port `id` of `port`'s kind.
template <typename Port>
std::string PortName(const Port& port, uint32_t id) {
  char name[kPortNameBufferSize] = {};
  port.GetPortName(id, name);
  return name;
}

struct EngineRig {
  // By default the update writes the built-in stand-in images, which an emulated device may take.
  explicit EngineRig(emulator::Options options = {}, UpdatePlan plan = kUpdatePlan,
                     FirmwareSource images = FirmwareSource().AllowStandIns(true))
      : device(bus, std::move(options), clock),
        session(window, bus, clock, std::move(images), plan) {
    window.SetSelections(PortName(in, device.inPortId()), PortName(out, device.outPortId()),
                         in.GetPortKey(device.inPortId()), out.GetPortKey(device.outPortId()));
    session.Start();
  }

  // Runs the update to its end.
  void Update() {
    controller.StartUpdate(window.ports());
    controller.WaitForWorker();
  }
  void VersionCheck() {
    controller.StartVersionCheck(window.ports());
    controller.WaitForWorker();
  }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& r : device.received()) kinds.push_back(KindOf(r.bytes));
    return kinds;
  }
  std::vector<std::vector<uint8_t>> Sent(const std::string& kind) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : device.received())
      if (KindOf(r.bytes) == kind) out.push_back(r.bytes);
    return out;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : window.boxes()) texts.push_back(b.text);
    return texts;
  }

  const platform::Clock clock = platform::Clock::ScaledDown(kClockDivisor);
  platform::VirtualMidiBus bus;
  uint32_t throughPort = bus.AddOutputPort("Midi Through Port-0");
  emulator::DeviceEmulator device;
  FakeWindow window;
  UpdateSession session;
  // The session's parts, by their names.
  MidiOutPort& out = session.out;
  MidiInPort& in = session.in;
  ExchangeState& state = session.state;
  MessageSender& sender = session.sender;
  ReadBuffer& readBuffer = session.readBuffer;
  ReplyDispatcher& dispatcher = session.dispatcher;
  UpdateController& controller = session.controller;
};

}  // namespace wqj5::testing_support
