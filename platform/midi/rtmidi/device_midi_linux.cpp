/*
 * Gives an emulated device its MIDI ports on the service that the caller names. The rawmidi
 * service goes to an opener of its own; the JACK and sequencer services each make a pair of ports,
 * one to the host and one from it, and connect them to nothing, so that the host's programs can
 * find and open them. Messages from the host reach the caller's handler through the input port,
 * and Send passes its bytes to the output port.
 */
#include <rtmidi/RtMidi.h>

#include "platform/midi/device_midi.h"
#include "platform/midi/rtmidi/jack_midi_port.h"
#include "platform/midi/rtmidi/raw_midi_device.h"

namespace wqj5::platform {
namespace {

void Silent(RtMidiError::Type, const std::string&, void*) {}

// Two ports on JACK, each on a client of its own: "<device>:<to host>", "<device> in:<from host>".
class JackDevice final : public DeviceMidi {
 public:
  JackDevice(std::unique_ptr<JackMidiPort> out, std::unique_ptr<JackMidiPort> in)
      : out_(std::move(out)), in_(std::move(in)) {}
  void Send(std::span<const uint8_t> message) override { (void)out_->Send(message); }

 private:
  std::unique_ptr<JackMidiPort> out_;
  // Members are destroyed in reverse order, so the input closes first and the handler's calls end
  // before out_ goes, whose destructor may wait up to a second for queued messages.
  std::unique_ptr<JackMidiPort> in_;
};

Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenJackDevice(const DevicePortNames& names,
                                                                 MidiHandler fromHost) {
  auto out = JackMidiPort::Open(names.device, names.toHost, JackMidiPort::Direction::kOut, "");
  if (!out)
    return Fail(std::string("no JACK server would take the device's ports: ") +
                MidiErrorText(out.error()));
  auto in = JackMidiPort::Open(names.device + " in", names.fromHost, JackMidiPort::Direction::kIn,
                               "", std::move(fromHost));
  if (!in)
    return Fail(std::string("no JACK server would take the device's ports: ") +
                MidiErrorText(in.error()));
  return std::unique_ptr<DeviceMidi>(std::make_unique<JackDevice>(std::move(*out), std::move(*in)));
}

// Two virtual ports on the ALSA sequencer, each on a client of its own.
class RtMidiDevice final : public DeviceMidi {
 public:
  RtMidiDevice(const DevicePortNames& names, MidiHandler fromHost)
      : fromHost_(std::move(fromHost)),
        out_(RtMidi::LINUX_ALSA, names.listedToHost()),
        in_(RtMidi::LINUX_ALSA, names.listedFromHost()) {
    out_.setErrorCallback(&Silent);
    out_.openVirtualPort(names.toHost);
    in_.setErrorCallback(&Silent);
    // System Exclusive messages, which RtMidi leaves out by default, are let through; timing and
    // active sensing stay ignored.
    in_.ignoreTypes(false, true, true);
    // Set before the port is opened: without a callback, RtMidi would put arriving messages in its
    // own queue, which nothing here reads. It holds this object's address, so the object must not
    // move.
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
  // Each of RtMidi's clients holds one port, which the updater lists under the client's name:
  // the clients carry the whole port names.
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
  if (service == "jack") return OpenJackDevice(names, std::move(fromHost));
  // The members out_ and in_ are constructed before Silent is set on them, so a sequencer that
  // cannot be opened shows up as an exception, whose text becomes the error.
  try {
    return std::unique_ptr<DeviceMidi>(std::make_unique<RtMidiDevice>(names, std::move(fromHost)));
  } catch (const RtMidiError& e) {
    return Fail(std::string(e.what()));
  }
}

}  // namespace wqj5::platform
