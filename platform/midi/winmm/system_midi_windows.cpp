#include "platform/midi/system_midi.h"
#include "platform/midi/winmm/winmm_transport.h"

namespace wqj5::platform {

std::unique_ptr<MidiTransport> OpenSystemMidi(const std::string& /*clientName*/) {
  return std::make_unique<WinMmTransport>();
}

// WinMM is part of every Windows; what it lists comes from the device drivers.
std::string DescribeMidiServices() { return "  Windows multimedia (WinMM): available\n"; }

}  // namespace wqj5::platform
