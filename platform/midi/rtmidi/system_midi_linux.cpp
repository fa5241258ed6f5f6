/*
 * Binds the system-wide MIDI entry points to the RtMidi service and turns its probe into report
 * text.
 */
#include "platform/midi/rtmidi/rtmidi_service.h"
#include "platform/midi/system_midi.h"

namespace wqj5::platform {

std::unique_ptr<MidiTransport> OpenSystemMidi(const std::string& clientName) {
  return std::make_unique<RtMidiService>(clientName);
}

std::string DescribeMidiServices() { return MidiServicesText(ProbeMidiServices()); }

}  // namespace wqj5::platform
