/*
 * Turns the service's numeric results into fixed English sentences; they are string literals, so
 * callers may keep the pointers and must not free them.
 */
#include "platform/midi_service.h"

namespace wqj5::platform {

const char* MidiErrorText(MidiResult result) {
  switch (result) {
    case kMidiOk:
      return "The operation completed successfully.";
    case kMidiErrBadPortId:
      return "The specified MIDI port does not exist.";
    case kMidiErrInvalidHandle:
      return "The MIDI port is not open.";
    case kMidiErrAllocated:
      return "The MIDI port is already in use.";
    case kMidiErrNoMemory:
      return "Not enough memory.";
    case kMidiErrInvalidParam:
      return "An invalid parameter was passed.";
    case kMidiErrUnprepared:
      return "The buffer has not been prepared.";
    case kMidiErrStillPlaying:
      return "The buffer is still in the queue.";
    case kMidiErrDeviceGone:
      return "The MIDI port is no longer available.";
    // MidiResult is a plain uint32_t, so a value outside the enumeration, such as 9, can arrive
    // and still gets a text.
    default:
      return "Unknown MIDI error.";
  }
}

}  // namespace wqj5::platform
