// The MIDI ports of a device that this program plays (the device emulator). On Linux it creates
// the device's ports on the ALSA sequencer or JACK. WinMM cannot create ports: on Windows it
// opens the far ends of two loopback cables whose near ends carry the device's port names. The
// far ends need names of their own: a port that carries "MIDIIN2" or "MIDIOUT2" with "TAVO WQJ-5"
// is one the updater takes for the device's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/device_port_names.h"
#include "platform/midi/midi_transport.h"
#include "platform/outcome.h"

namespace wqj5::platform {

// Whether the device's ports are existing ones, opened by cableIn and cableOut.
bool DeviceMidiOpensCables();

// The services the ports can be on, the default first.
std::vector<std::string> DeviceMidiServices();
// For the usage text: how the ports are made, one or two lines, each ending in a newline.
const char* DeviceMidiHelp();

class DeviceMidi {
 public:
  virtual ~DeviceMidi() = default;
  // Sends one whole message towards the host; a message the service does not take is lost, as
  // it is on a cable nobody listens to.
  virtual void Send(std::span<const uint8_t> message) = 0;
};

// Opens the device's ports on `service` (one of DeviceMidiServices()); `fromHost` gets what the
// host sends, whole, on the service's thread. On Linux's "rawmidi", `names.cableIn` is the
// rawmidi device ("hw:0,0,1") that is both ways of the cable. Fails with a readable reason.
Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenDeviceMidi(const std::string& service,
                                                                 const DevicePortNames& names,
                                                                 MidiHandler fromHost);

}  // namespace wqj5::platform
