// The system's MIDI service on Linux, through RtMidi: the ALSA sequencer's ports first (when the
// sequencer exists), then JACK's (when a JACK server runs). Each index of a port list is a port
// id. The updater's own ports are never listed; with neither service present there are no ports.
//
// Ports are opened by their key, which stays the port's own while the port list changes around
// it. Messages go out whole (to RtMidi on the sequencer, to a JACK client of their own on JACK)
// and come in whole, on the sequencer input's or JACK's own thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

// The name of the k-th port (from 1) of an ALSA sequencer client as the port list shows it: the
// first port carries the client's name, the k-th "MIDIIN<k> (<client>)" in the input list and
// "MIDIOUT<k> (<client>)" in the output list, as Windows names the ports of a USB MIDI device.
// The n-th of several clients of one name (by client number, n from 2) is told apart as copy n
// of the updater looks for it: "<client> (n)", "MIDIIN<k> (n) (<client> (n))".
// At most 31 characters: a longer name keeps its first 31.
std::string SequencerPortName(const std::string& client, int k, bool inputList, int unit = 1);

// The list entries for the ALSA sequencer ports that RtMidi names "<client>:<port> <cid>:<pid>":
// each kept port's index in RtMidi's list and the name the list shows. Ports of `ownClient` are
// left out; clients of one name are numbered by ascending client number.
std::vector<std::pair<unsigned, std::string>> SequencerListNames(
    const std::vector<std::string>& rtmidiNames, bool inputList, const std::string& ownClient);

// The state of the MIDI services, as a user can act on it.
struct MidiServices {
  bool sequencerExists = false;      // /dev/snd/seq is there
  bool sequencerAccessible = false;  // and this user may open it for reading and writing
  std::string sequencerGroup;        // the group that owns it; empty when unknown
  bool jackRunning = false;          // a JACK server answers (none is started)
};
MidiServices ProbeMidiServices();
// The state as lines of the list report, each saying what to do about a service not usable.
std::string MidiServicesText(const MidiServices& services);

class JackPortList;

class RtMidiService final : public MidiTransport {
 public:
  // `clientName` names the updater's own MIDI client, whose ports are never listed.
  explicit RtMidiService(std::string clientName = "wqj5-updater");
  ~RtMidiService() override;

  void SetNotes(const MidiNotes& notes) override { notes_ = notes; }
  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  Listing FindOutput(const std::string& key) override { return Lookup(false, key); }
  Listing FindInput(const std::string& key) override { return Lookup(true, key); }
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;

  // One entry of a port list: which API, which of its ports now, the name the list shows and the
  // port's key ("alsa:<client>:<port>" or "jack:<full port name>").
  struct Entry {
    int api;
    unsigned index;
    std::string name;
    std::string key;
    std::string wholeName = {};  // where `name` is cut
    size_t longestMessage = 0;   // see MidiPort
  };
  // `unasked`, when given, gets the APIs that could not be asked (a client not created).
  std::vector<Entry> List(bool inputList, std::vector<int>* unasked = nullptr);

 private:
  Listing Lookup(bool inputList, const std::string& key);

  const std::string clientName_;
  MidiNotes notes_;
  const std::unique_ptr<JackPortList> jack_;  // JACK's ports are listed through one kept client
};

}  // namespace wqj5::platform
