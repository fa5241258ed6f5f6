/*
 * Lists, opens and drives the system's MIDI ports over ALSA and JACK through RtMidi, behind
 * numbered ports and handles. A port id is a position in the list that List builds anew for each
 * count, name or open call, so it holds only while the set of ports stays the same. Output goes
 * straight from a handle to its RtMidi port. Input takes a longer way: RtMidi's callback passes
 * each message to delivery_, which was given the owner's callback and buffers. mutex_ guards the
 * two handle maps.
 */
#include "platform/rtmidi_service.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdarg>
#include <iostream>
#include <map>
#include <sstream>

namespace wqj5::platform {
namespace {

// The libraries print their own errors unless told otherwise; the updater prints nothing.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilentJack(const char*) {}
void SilentRtMidi(RtMidiError::Type, const std::string&, void*) {}

std::once_flag silenced;
void SilenceLibraries() {
  // The handlers are set for the whole process, so once is enough however many services are made.
  std::call_once(silenced, [] {
    snd_lib_error_set_handler(&SilentAlsa);
    jack_set_error_function(&SilentJack);
    jack_set_info_function(&SilentJack);
  });
}

// RtMidi reports a failing constructor on std::cerr before its error callback can be set.
std::mutex cerrMutex;
// Builds an RtMidi object, or returns null when its constructor throws RtMidiError. The callback
// it installs also changes later failures: RtMidi then reports them to the callback instead of
// throwing, so callers have to check the port's state as well.
template <typename T>
std::unique_ptr<T> Construct(RtMidi::Api api, const std::string& client) {
  std::lock_guard lock(cerrMutex);
  // A stream without a buffer discards what is written. The lock matters here: a second call in
  // between would save the null buffer and could put it back last, leaving std::cerr mute.
  std::streambuf* saved = std::cerr.rdbuf(nullptr);
  std::unique_ptr<T> object;
  try {
    object = std::make_unique<T>(api, client);
    object->setErrorCallback(&SilentRtMidi);
  } catch (const RtMidiError&) {
    object.reset();
  }
  std::cerr.rdbuf(saved);
  return object;
}

constexpr RtMidi::Api kApis[] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

// Whether a JACK server answers. RtMidi's JACK output keeps memory it never frees when no server
// does, so it is not asked at all then.
bool JackRunning() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("wqj5-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

std::string Cut(std::string name) {
  if (name.size() > kMaxPortNameLength) name.resize(kMaxPortNameLength);
  return name;
}

void FillName(const std::string& from, PortName& name) {
  name.fill('\0');
  std::copy_n(from.begin(), std::min(from.size(), kMaxPortNameLength), name.begin());
}

// RtMidi names an ALSA port "<client>:<port> <client id>:<port id>".
struct AlsaPort {
  std::string client;
  int clientId = -1;
  int portId = -1;
};
// Splits at the first colon and the last space: "Synth:Port 1 20:0" gives client "Synth", clientId
// 20 and portId 0. A name without a colon or a space becomes the client as a whole, and both ids
// stay -1.
AlsaPort ParseAlsaName(const std::string& name) {
  AlsaPort p;
  const size_t space = name.rfind(' ');
  const size_t colon = name.find(':');
  if (space == std::string::npos || colon == std::string::npos) {
    p.client = name;
    return p;
  }
  p.client = name.substr(0, colon);
  std::istringstream ids(name.substr(space + 1));
  char sep = 0;
  ids >> p.clientId >> sep >> p.portId;
  return p;
}

}  // namespace

// Numbers the port by its place k within its client and by the client's place unit among those of
// the same name; a 1 adds nothing. For an input of "Synth", k 1 and unit 2 give "Synth (2)", and k
// 2 and unit 2 give "MIDIIN2 (2) (Synth (2))".
std::string SequencerPortName(const std::string& client, int k, bool inputList, int unit) {
  const std::string suffix = unit <= 1 ? "" : " (" + std::to_string(unit) + ")";
  if (k <= 1) return Cut(client + suffix);
  return Cut(std::string(inputList ? "MIDIIN" : "MIDIOUT") + std::to_string(k) + suffix + " (" +
             client + suffix + ")");
}

// Pairs each shown name with the port's index in rtmidiNames, which RtMidi needs to open it;
// leaving out ownClient's ports makes gaps in the indices but does not shift them. In an output
// list, "Synth:A 20:0", "Synth:B 20:1" and "Synth:A 24:0" become "Synth", "MIDIOUT2 (Synth)" and
// "Synth (2)".
std::vector<std::pair<unsigned, std::string>> SequencerListNames(
    const std::vector<std::string>& rtmidiNames, bool inputList, const std::string& ownClient) {
  std::vector<AlsaPort> ports;
  ports.reserve(rtmidiNames.size());
  for (const std::string& name : rtmidiNames) ports.push_back(ParseAlsaName(name));
  std::vector<std::pair<unsigned, std::string>> shown;
  for (unsigned index = 0; index < ports.size(); ++index) {
    const AlsaPort& port = ports[index];
    if (port.client == ownClient) continue;
    // k: this port's place among its client's ports in this list.
    int k = 1;
    for (const AlsaPort& other : ports)
      if (other.clientId == port.clientId && other.portId < port.portId) ++k;
    // unit: this client's place among the clients of its name, by client number.
    std::vector<int> lower;
    // A client with two ports still counts once, so client 24 in the example above gets unit 2,
    // not 3.
    for (const AlsaPort& other : ports)
      if (other.client == port.client && other.clientId < port.clientId &&
          std::find(lower.begin(), lower.end(), other.clientId) == lower.end())
        lower.push_back(other.clientId);
    const int unit = 1 + static_cast<int>(lower.size());
    shown.emplace_back(index, SequencerPortName(port.client, k, inputList, unit));
  }
  return shown;
}

// Lives on the heap behind a unique_ptr because NoteRefusal is given its address; moving the
// pointer into outputs_ leaves that address unchanged.
struct RtMidiService::Output {
  std::unique_ptr<RtMidiOut> port;
  bool refused = false;  // RtMidi reported an error during the last send
};

namespace {
// RtMidi reports some refusals (a full JACK buffer) only through its error callback.
void NoteRefusal(RtMidiError::Type, const std::string&, void* output) {
  static_cast<RtMidiService::Output*>(output)->refused = true;
}
}  // namespace

struct RtMidiService::Input {
  std::unique_ptr<RtMidiIn> port;
  uint32_t deliveryPort = 0;
  VirtualMidiBus* delivery = nullptr;
};

RtMidiService::RtMidiService(std::string clientName) : clientName_(std::move(clientName)) {
  SilenceLibraries();
}

RtMidiService::~RtMidiService() {
  std::lock_guard lock(mutex_);
  inputs_.clear();  // closes the ports first: no callback runs afterwards
  outputs_.clear();
}

// Joins the ports of both APIs in the order of kApis, ALSA first. Entry keeps the API and the
// port's number within it, since the position in the joined list means nothing to RtMidi: with
// three ALSA ports shown, the first JACK entry has id 3 but may have index 0.
std::vector<RtMidiService::Entry> RtMidiService::List(bool inputList) {
  std::vector<Entry> entries;
  for (RtMidi::Api api : kApis) {
    if (api == RtMidi::UNIX_JACK && !JackRunning()) continue;
    std::vector<std::string> names;
    // The probe is taken by value, so its client closes when read returns; a failed one adds no
    // names.
    auto read = [&](auto probe) {
      if (!probe) return;
      const unsigned count = probe->getPortCount();
      for (unsigned i = 0; i < count; ++i) names.push_back(probe->getPortName(i));
    };
    if (inputList) {
      read(Construct<RtMidiIn>(api, clientName_));
    } else {
      read(Construct<RtMidiOut>(api, clientName_));
    }
    if (api == RtMidi::LINUX_ALSA) {
      const auto shown = SequencerListNames(names, inputList, clientName_);
      for (const auto& [index, name] : shown) entries.push_back({api, index, name});
    } else {
      for (unsigned index = 0; index < names.size(); ++index) {
        // JACK renames a second client of the same name "<name>-01" and so on.
        const std::string& name = names[index];
        if (name.rfind(clientName_ + ":", 0) == 0 || name.rfind(clientName_ + "-", 0) == 0)
          continue;
        entries.push_back({api, index, Cut(name)});
      }
    }
  }
  return entries;
}

// ---------------------------------------------------------------------------------------------
// Output.

uint32_t RtMidiService::OutPortCount() { return static_cast<uint32_t>(List(false).size()); }

MidiResult RtMidiService::OutPortName(uint32_t portId, PortName& name) {
  const auto entries = List(false);
  name.fill('\0');
  if (portId >= entries.size()) return kMidiErrBadPortId;
  FillName(entries[portId].name, name);
  return kMidiOk;
}

// The handle stays 0 unless the port opened. Listing and connecting run before mutex_ is taken, so
// they do not hold up sends on other handles.
MidiResult RtMidiService::OutOpen(uint32_t portId, MidiOutHandle& handle) {
  handle = 0;
  const auto entries = List(false);
  if (portId >= entries.size()) return kMidiErrBadPortId;
  const Entry& e = entries[portId];
  auto port = Construct<RtMidiOut>(static_cast<RtMidi::Api>(e.api), clientName_);
  if (!port) return kMidiErrDeviceGone;
  try {
    port->openPort(e.index, "MIDI out");
  } catch (const RtMidiError&) {
    return kMidiErrDeviceGone;
  }
  // With the silent callback set, openPort can fail without an exception; this test catches that.
  if (!port->isPortOpen()) return kMidiErrDeviceGone;
  auto output = std::make_unique<Output>();
  output->port = std::move(port);
  output->port->setErrorCallback(&NoteRefusal, output.get());
  std::lock_guard lock(mutex_);
  handle = nextOut_++;
  outputs_[handle] = std::move(output);
  return kMidiOk;
}

MidiResult RtMidiService::OutClose(MidiOutHandle handle) {
  std::lock_guard lock(mutex_);
  return outputs_.erase(handle) == 1 ? kMidiOk : kMidiErrInvalidHandle;
}

// Only checks the handle: OutLongMsg hands over its message before it returns, so no buffer is
// waiting to be given back.
MidiResult RtMidiService::OutReset(MidiOutHandle handle) {
  std::lock_guard lock(mutex_);
  return outputs_.count(handle) == 1 ? kMidiOk : kMidiErrInvalidHandle;
}

MidiResult RtMidiService::OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (outputs_.count(handle) == 0) return kMidiErrInvalidHandle;
  if (header.data == nullptr) return kMidiErrInvalidParam;
  header.flags.fetch_or(kHeaderPrepared);
  return kMidiOk;
}

MidiResult RtMidiService::OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  if (outputs_.count(handle) == 0) return kMidiErrInvalidHandle;
  header.flags.fetch_and(~kHeaderPrepared);
  return kMidiOk;
}

// The message is handed to the MIDI system before this returns; the header is then done.
MidiResult RtMidiService::OutLongMsg(MidiOutHandle handle, MidiHeader& header) {
  std::lock_guard lock(mutex_);
  const auto it = outputs_.find(handle);
  if (it == outputs_.end()) return kMidiErrInvalidHandle;
  if ((header.flags.load() & kHeaderPrepared) == 0) return kMidiErrUnprepared;
  if (header.data == nullptr || header.bufferLength == 0) return kMidiErrInvalidParam;
  // Cleared first and set again only on success: after kMidiErrDeviceGone the header is not marked
  // done.
  header.flags.fetch_and(~kHeaderDone);
  Output& output = *it->second;
  // A refusal left from an earlier send would otherwise fail this one.
  output.refused = false;
  try {
    output.port->sendMessage(header.data, header.bufferLength);
  } catch (const RtMidiError&) {
    return kMidiErrDeviceGone;
  }
  if (output.refused) return kMidiErrDeviceGone;
  header.flags.fetch_or(kHeaderDone);
  return kMidiOk;
}

MidiResult RtMidiService::OutShortMsg(MidiOutHandle handle, uint32_t message) {
  std::lock_guard lock(mutex_);
  const auto it = outputs_.find(handle);
  if (it == outputs_.end()) return kMidiErrInvalidHandle;
  // The status byte lies lowest: 0x007F3C90 goes out as 90 3C 7F, a note on.
  const unsigned char bytes[3] = {static_cast<unsigned char>(message & 0xFF),
                                  static_cast<unsigned char>((message >> 8) & 0xFF),
                                  static_cast<unsigned char>((message >> 16) & 0xFF)};
  try {
    it->second->port->sendMessage(bytes, 3);
  } catch (const RtMidiError&) {
    return kMidiErrDeviceGone;
  }
  return kMidiOk;
}

// ---------------------------------------------------------------------------------------------
// Input.

uint32_t RtMidiService::InPortCount() { return static_cast<uint32_t>(List(true).size()); }

MidiResult RtMidiService::InPortName(uint32_t portId, PortName& name) {
  const auto entries = List(true);
  name.fill('\0');
  if (portId >= entries.size()) return kMidiErrBadPortId;
  FillName(entries[portId].name, name);
  return kMidiOk;
}

// Opens the delivery side first, because it issues the handle and must be ready when the system's
// port starts to send. Each open gets a delivery port of its own, so messages from two opened
// inputs do not mix.
MidiResult RtMidiService::InOpen(uint32_t portId, MidiInCallback callback, uintptr_t instance,
                                 MidiInHandle& handle) {
  handle = 0;
  const auto entries = List(true);
  if (portId >= entries.size()) return kMidiErrBadPortId;
  const Entry& e = entries[portId];
  auto input = std::make_unique<Input>();
  input->delivery = &delivery_;
  input->deliveryPort = delivery_.AddInputPort(e.name);
  const MidiResult opened = delivery_.InOpen(input->deliveryPort, callback, instance, handle);
  if (opened != kMidiOk) return opened;
  input->port = Construct<RtMidiIn>(static_cast<RtMidi::Api>(e.api), clientName_);
  bool ok = input->port != nullptr;
  if (ok) {
    // The arguments stand for SysEx, timing and active sensing, in that order; the last two are
    // dropped.
    input->port->ignoreTypes(false, true, true);  // keep SysEx
    // Whole SysEx messages go through the owner's lent buffers, as on the in-process bus.
    input->port->setCallback(
        [](double, std::vector<unsigned char>* message, void* user) {
          auto* in = static_cast<Input*>(user);
          if (message != nullptr && !message->empty())
            in->delivery->SendToInput(in->deliveryPort, *message);
        },
        input.get());
    // The callback is in place before the port opens, so the first message already finds it.
    try {
      input->port->openPort(e.index, "MIDI in");
      ok = input->port->isPortOpen();
    } catch (const RtMidiError&) {
      ok = false;
    }
  }
  if (!ok) {
    // Destroying the RtMidi port first ends its callbacks before the delivery handle they feed is
    // closed.
    input.reset();
    delivery_.InClose(handle);
    handle = 0;
    return kMidiErrDeviceGone;
  }
  std::lock_guard lock(mutex_);
  inputs_[handle] = std::move(input);
  return kMidiOk;
}

// Closes the delivery side first; if that fails, the system's port stays open and the handle
// remains in inputs_. The local input is declared outside the locked block so that the port closes
// after mutex_ is released.
MidiResult RtMidiService::InClose(MidiInHandle handle) {
  const MidiResult result = delivery_.InClose(handle);
  if (result != kMidiOk) return result;
  std::unique_ptr<Input> input;
  {
    std::lock_guard lock(mutex_);
    const auto it = inputs_.find(handle);
    if (it != inputs_.end()) {
      input = std::move(it->second);
      inputs_.erase(it);
    }
  }
  return kMidiOk;  // `input` closes the system's port as it goes
}

// From here to InReset the calls go straight to delivery_, which issued the handle, so neither
// mutex_ nor inputs_ is involved.
MidiResult RtMidiService::InPrepareHeader(MidiInHandle handle, MidiHeader& header) {
  return delivery_.InPrepareHeader(handle, header);
}
MidiResult RtMidiService::InUnprepareHeader(MidiInHandle handle, MidiHeader& header) {
  return delivery_.InUnprepareHeader(handle, header);
}
MidiResult RtMidiService::InAddBuffer(MidiInHandle handle, MidiHeader& header) {
  return delivery_.InAddBuffer(handle, header);
}
MidiResult RtMidiService::InStart(MidiInHandle handle) { return delivery_.InStart(handle); }
MidiResult RtMidiService::InStop(MidiInHandle handle) { return delivery_.InStop(handle); }
MidiResult RtMidiService::InReset(MidiInHandle handle) { return delivery_.InReset(handle); }

}  // namespace wqj5::platform
