// The system's own MIDI service: RtMidi (the ALSA sequencer and JACK) on Linux, WinMM on Windows.
#pragma once

#include <memory>
#include <string>

#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

// `clientName` names the program's own MIDI client where the service has clients.
std::unique_ptr<MidiTransport> OpenSystemMidi(const std::string& clientName);

// The state of the system's MIDI services for the list report: one indented line each, saying
// what to do about a service that cannot be used.
std::string DescribeMidiServices();

// The MIDI stack beneath the service, for a report to support: one indented line each (on
// Linux the kernel's driver, its USB MIDI cards and the JACK and PipeWire servers; on Windows
// which MIDI service carries WinMM, and the program's and the system's width).
std::string DescribeMidiStack();

}  // namespace wqj5::platform
