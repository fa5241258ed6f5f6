/*
 * Gives the updater a MIDI device on Windows by joining two loopback cables' far ends into one
 * object. OpenDeviceMidi looks both ports up by name, opens the output, then the input, and hands
 * the pair to WinMmDevice. From then on Send goes out through the one port, while the host's
 * messages reach the handler on the input's own delivery thread.
 */
#include <chrono>

#include "platform/midi/device_midi.h"
#include "platform/midi/winmm/winmm_transport.h"

namespace wqj5::platform {
namespace {

// A message the host's side has not taken in this time is lost.
constexpr auto kSendLimit = std::chrono::seconds(10);

class WinMmDevice final : public DeviceMidi {
 public:
  WinMmDevice(std::unique_ptr<MidiOutput> out, std::unique_ptr<MidiInput> in)
      : out_(std::move(out)), in_(std::move(in)) {}
  // Closing the input joins its delivery thread, so no handler call is still running when the
  // output closes; destroying the device from within the handler would make that thread join
  // itself.
  ~WinMmDevice() override { in_.reset(); }

  void Send(std::span<const uint8_t> message) override {
    (void)out_->Send(message, std::chrono::steady_clock::now() + kSendLimit);
  }

 private:
  std::unique_ptr<MidiOutput> out_;
  std::unique_ptr<MidiInput> in_;
};

// The key of the first port of `name` in `ports`, or empty.
std::string KeyOf(const std::vector<MidiPort>& ports, const std::string& name) {
  for (const auto& port : ports)
    if (port.name == name) return port.key;
  // Real keys begin with "winmm:", so an empty one can only mean not found.
  return {};
}

}  // namespace

std::vector<std::string> DeviceMidiServices() { return {"winmm"}; }

bool DeviceMidiOpensCables() { return true; }

const char* DeviceMidiHelp() {
  return "WinMM cannot create ports: the updater's ports are the near ends of two loopback\n"
         "cables, named as the device's; it opens their far ends (--cable-in, --cable-out).\n";
}

Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenDeviceMidi(const std::string& /*service*/,
                                                                 const DevicePortNames& names,
                                                                 MidiHandler fromHost) {
  WinMmTransport winmm;
  const std::string input = KeyOf(winmm.Inputs(), names.cableIn);
  if (input.empty()) return Fail("no MIDI input port named \"" + names.cableIn + "\"");
  const std::string output = KeyOf(winmm.Outputs(), names.cableOut);
  if (output.empty()) return Fail("no MIDI output port named \"" + names.cableOut + "\"");
  auto out = winmm.OpenOutput(output);
  if (!out) return Fail("cannot open \"" + names.cableOut + "\": " + MidiErrorText(out.error()));
  // The handler may run before this call returns, so it must not rely on the caller already
  // holding the device.
  auto in = winmm.OpenInput(input, std::move(fromHost));
  if (!in) return Fail("cannot open \"" + names.cableIn + "\": " + MidiErrorText(in.error()));
  return std::unique_ptr<DeviceMidi>(
      std::make_unique<WinMmDevice>(std::move(*out), std::move(*in)));
}

}  // namespace wqj5::platform
