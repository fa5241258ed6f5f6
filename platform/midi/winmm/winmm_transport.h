// The system's MIDI service on Windows: WinMM's MIDI input and output ports.
//
// A port's name is the one its driver gives (at most 31 characters); its key is that name with
// its place among the ports of the same name ("winmm:2:MIDIIN2 (TAVO WQJ-5)" is the second port
// of that name), so that a port list that changed between listing and opening cannot open
// another port under the old key: an open finds the port by its key in the list as it is then,
// immediately before it opens the port's id.
//
// Output: a System Exclusive message goes by midiOutLongMsg in pieces of at most 1024 bytes
// (the first beginning with its F0, the last ending with its F7), each with a header of its own
// and the next only once the driver is done with the last, as some releases of Windows' MIDI
// service refuse or drop longer buffers; a message of one to three other bytes goes by
// midiOutShortMsg. A send waits for the driver to be done with it, and a piece still not done
// at the send's deadline is withdrawn with midiOutReset and the send fails. Closing calls
// midiOutClose alone (and midiOutReset before it only while a withdrawn send is still held by
// the driver), so that nothing the updater did not send reaches the device.
//
// The service's own words for each failure (midiOutGetErrorTextW, midiInGetErrorTextW) go to
// the notes (SetNotes), with the step that failed.
//
// Input: several receive buffers are lent to the driver at once (see winmm_transport.cpp); the
// driver's callback only queues what comes back, and a delivery thread of the port's own copies
// it, lends the buffer again and hands the handler each System Exclusive message whole, from F0
// to F7, and each short message as it came; a buffer the driver hands back as incomplete
// (MIM_LONGERROR) is dropped, with a note. Closing runs stop, reset, unprepare and close; when
// one of them fails, the buffers and the callback's queue are kept for the rest of the process
// (with a note) rather than freed while the driver may still use them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

class WinMmTransport final : public MidiTransport {
 public:
  void SetNotes(const MidiNotes& notes) override { notes_ = notes; }
  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  // kUnknown where the port is not found and some port's name could not be read.
  Listing FindOutput(const std::string& key) override;
  Listing FindInput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;

 private:
  MidiNotes notes_;
};

// A port's key from its name and its place (from 1) among the ports of that name, and back.
std::string WinMmPortKey(const std::string& name, int occurrence);

// The ports' list entries, given their names in the driver's order.
std::vector<MidiPort> WinMmPortList(const std::vector<std::string>& names);

}  // namespace wqj5::platform
