/*
 * Holds what the MIDI backends share: cutting port names to length, looking a key up in a port
 * list, and wording errors. The default FindOutput and FindInput fetch a fresh list on each call.
 */
#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

std::string CutPortName(std::string_view name) {
  if (name.size() <= kMaxPortNameLength) return std::string(name);
  // If a two-byte character fills bytes 30 and 31, name[31] is a continuation byte, so the cut
  // moves back to 30 and drops the whole character.
  size_t end = kMaxPortNameLength;
  // Back off over continuation bytes (10xxxxxx) to the start of the character that is cut.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

namespace {

// An empty list gives kAbsent, so a backend whose failed listing comes back empty must override
// the callers to report kUnknown.
Listing Find(const std::vector<MidiPort>& ports, const std::string& key) {
  for (const MidiPort& port : ports)
    if (port.key == key) return Listing::kListed;
  return Listing::kAbsent;
}

}  // namespace

Listing MidiTransport::FindOutput(const std::string& key) { return Find(Outputs(), key); }

Listing MidiTransport::FindInput(const std::string& key) { return Find(Inputs(), key); }

const char* MidiErrorText(MidiError error) {
  switch (error) {
    case MidiError::kNone:
      return "The operation completed successfully.";
    case MidiError::kNoSuchPort:
      return "The MIDI port is no longer there.";
    case MidiError::kPortInUse:
      return "The MIDI port is already in use.";
    case MidiError::kRefused:
      return "The MIDI service refused the request.";
    case MidiError::kTimedOut:
      return "The MIDI service did not take the message in time.";
    case MidiError::kUnavailable:
      return "The MIDI service is not available.";
    case MidiError::kPortGone:
      return "The MIDI port has left the system.";
    case MidiError::kHeldByEarlierSend:
      return "The MIDI port is still held by this program's earlier request.";
  }
  return "Unknown MIDI error.";
}

}  // namespace wqj5::platform
