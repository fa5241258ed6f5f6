// The ports of a device played on an ALSA rawmidi port that a driver made: the device's side of
// a USB MIDI gadget, which the kernel's USB MIDI driver binds on the host's side as it binds a
// real unit.
#pragma once

#include <memory>
#include <string>

#include "platform/midi/device_midi.h"

namespace wqj5::platform {

// Opens rawmidi `device` ("hw:0,0,1": card 0, device 0, subdevice 1, the gadget's second cable)
// both ways; `fromHost` gets each message the host sends, whole, on a reader thread.
Outcome<std::unique_ptr<DeviceMidi>, std::string> OpenRawMidiDevice(const std::string& device,
                                                                    MidiHandler fromHost);

}  // namespace wqj5::platform
