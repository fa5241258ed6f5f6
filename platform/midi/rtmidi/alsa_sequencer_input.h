// An input from a port of the ALSA sequencer, read by a client of this program's own rather than
// RtMidi's. The kernel's driver of a USB MIDI device hands a long System Exclusive message to the
// sequencer in pieces of 256 bytes, all at once: a read reply of 4,699 bytes is 19 events, close
// to the 200 cells a client's input pool holds by default, and a reader that the system runs a
// moment late loses pieces, so that two replies run together into one. This client asks the
// kernel for the largest pool (2,000 cells, room for ten such replies) and says when the kernel
// still reports one lost.
#pragma once

#include <memory>
#include <string>

#include "platform/midi/midi_transport.h"
#include "platform/outcome.h"

namespace wqj5::platform {

// Opens the sequencer's port `clientId`:`portId` for reading, on a client named `clientName`;
// `handler` gets each whole message on the input's own thread until the input is destroyed;
// `lost` (may be empty) gets a remark when the kernel reports messages lost, and why the port
// could not be opened.
Outcome<std::unique_ptr<MidiInput>, MidiError> OpenAlsaSequencerInput(
    const std::string& clientName, int clientId, int portId, MidiHandler handler,
    std::function<void(const std::string& note)> lost);

}  // namespace wqj5::platform
