#include <rtmidi/RtMidi.h>

#include "platform/midi/device_midi.h"
#include "platform/midi/rtmidi/raw_midi_device.h"

namespace wqj5::platform {
namespace {

void Silent(RtMidiError::Type, const std::string&, void*) {}

// Two virtual ports, each on a client of its own.
class RtMidiDevice final : public DeviceMidi {
 public:
  RtMidiDevice(RtMidi::Api api, const DevicePortNames& names, MidiHandler fromHost)
      : fromHost_(std::move(fromHost)),
        out_(api, OutClient(api, names)),
        in_(api, InClient(api, names)) {
    out_.setErrorCallback(&Silent);
    out_.openVirtualPort(names.toHost);
    in_.setErrorCallback(&Silent);
    in_.ignoreTypes(false, true, true);
    in_.setCallback([](double, std::vector<unsigned char>* message,
                       void* user) { static_cast<RtMidiDevice*>(user)->fromHost_(*message); },
                    this);
    in_.openVirtualPort(names.fromHost);
  }
  ~RtMidiDevice() override { in_.closePort(); }

  void Send(std::span<const uint8_t> message) override {
    out_.sendMessage(message.data(), message.size());
  }

 private:
  // On the ALSA sequencer each of RtMidi's clients holds one port, which the updater lists
  // under the client's name: the clients carry the whole port names. On JACK the names are
  // "<client>:<port>".
  static std::string OutClient(RtMidi::Api api, const DevicePortNames& names) {
    return api == RtMidi::LINUX_ALSA ? names.listedToHost() : names.device;
  }
  static std::string InClient(RtMidi::Api api, const DevicePortNames& names) {
    return api == RtMidi::LINUX_ALSA ? names.listedFromHost() : names.device + " in";
  }

  MidiHandler fromHost_;
  RtMidiOut out_;
  RtMidiIn in_;
};

}  // namespace

std::vector<std::string> DeviceMidiServices() { return {"jack", "alsa", "rawmidi"}; }

bool DeviceMidiOpensCables() { return false; }

const char* DeviceMidiHelp() {
  return "The ports are created on JACK or the ALSA sequencer, named as the device's, or are a\n"
         "rawmidi port that a driver made (--rawmidi: a USB MIDI gadget's side of a cable).\n";
}

Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenDeviceMidi(const std::string& service,
                                                                 const DevicePortNames& names,
                                                                 MidiHandler fromHost) {
  if (service == "rawmidi") return OpenRawMidiDevice(names.cableIn, std::move(fromHost));
  const RtMidi::Api api = service == "alsa" ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
  try {
    return std::unique_ptr<DeviceMidi>(
        std::make_unique<RtMidiDevice>(api, names, std::move(fromHost)));
  } catch (const RtMidiError& e) {
    return Fail(std::string(e.what()));
  }
}

}  // namespace wqj5::platform
