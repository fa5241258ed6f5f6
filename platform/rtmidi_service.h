// The system's MIDI service on Linux, through RtMidi: the ALSA sequencer's ports first (when the
// sequencer exists), then JACK's (when a JACK server runs). Each index of a port list is a port
// id. The updater's own ports are never listed; with neither service present there are no ports.
//
// Received SysEx is handed to the owner through lent buffers exactly as the in-process bus does
// it, by an in-process bus kept inside this service.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/midi_service.h"
#include "platform/virtual_midi_bus.h"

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

class RtMidiService final : public MidiService {
 public:
  // `clientName` names the updater's own MIDI client, whose ports are never listed.
  explicit RtMidiService(std::string clientName = "wqj5-updater");
  ~RtMidiService() override;

  uint32_t OutPortCount() override;
  MidiResult OutPortName(uint32_t portId, PortName& name) override;
  MidiResult OutOpen(uint32_t portId, MidiOutHandle& handle) override;
  MidiResult OutClose(MidiOutHandle handle) override;
  MidiResult OutReset(MidiOutHandle handle) override;
  MidiResult OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutLongMsg(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutShortMsg(MidiOutHandle handle, uint32_t message) override;

  uint32_t InPortCount() override;
  MidiResult InPortName(uint32_t portId, PortName& name) override;
  MidiResult InOpen(uint32_t portId, MidiInCallback callback, uintptr_t instance,
                    MidiInHandle& handle) override;
  MidiResult InClose(MidiInHandle handle) override;
  MidiResult InPrepareHeader(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InUnprepareHeader(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InAddBuffer(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InStart(MidiInHandle handle) override;
  MidiResult InStop(MidiInHandle handle) override;
  MidiResult InReset(MidiInHandle handle) override;

  // One entry of a port list: which API and which of its ports.
  struct Entry {
    int api;
    unsigned index;
    std::string name;
  };
  std::vector<Entry> List(bool inputList);

  struct Output;

 private:
  struct Input;

  const std::string clientName_;
  std::mutex mutex_;
  MidiOutHandle nextOut_ = 1;
  std::unordered_map<MidiOutHandle, std::unique_ptr<Output>> outputs_;
  std::unordered_map<MidiInHandle, std::unique_ptr<Input>> inputs_;
  VirtualMidiBus delivery_;  // feeds received messages through the owner's lent buffers
};

}  // namespace wqj5::platform
