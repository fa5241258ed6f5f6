/*
 * Maps a MidiError to a fixed English sentence, returned as a string literal that the caller must
 * not free.
 */
#include "platform/midi_transport.h"

namespace wqj5::platform {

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
  }
  // Reached for a value that matches no case, such as one cast from an integer.
  return "Unknown MIDI error.";
}

}  // namespace wqj5::platform
