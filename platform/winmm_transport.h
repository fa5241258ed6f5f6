// The system's MIDI service on Windows: WinMM's MIDI input and output ports.
//
// A port's name is the one its driver gives (at most 31 characters); its key is that name with
// its place among the ports of the same name ("winmm:2:MIDIIN2 (TAVO WQJ-5)" is the second port
// of that name), so that a port list that changed between listing and opening cannot open
// another port under the old key: an open finds the port by its key in the list as it is then,
// and checks the opened port's name once more.
//
// Output: one whole System Exclusive message per midiOutLongMsg, and a message of one to three
// other bytes per midiOutShortMsg; a send waits for the driver to be done with it, and a send
// still not done at its deadline is withdrawn with midiOutReset and fails.
//
// Input: several receive buffers are lent to the driver at once (see winmm_transport.cpp); the
// driver's callback only queues what comes back, and a delivery thread of the port's own copies
// it, lends the buffer again and hands the handler each System Exclusive message whole, from F0
// to F7, and each short message as it came.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/midi_transport.h"

namespace wqj5::platform {

class WinMmTransport final : public MidiTransport {
 public:
  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;
};

// A port's key from its name and its place (from 1) among the ports of that name, and back.
std::string WinMmPortKey(const std::string& name, int occurrence);

// The ports' list entries, given their names in the driver's order.
std::vector<MidiPort> WinMmPortList(const std::vector<std::string>& names);

}  // namespace wqj5::platform
