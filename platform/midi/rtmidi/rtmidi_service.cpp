/*
 * Lists the MIDI ports of the ALSA sequencer and of JACK, and opens one of them by its key. List
 * asks each API in turn and builds entries whose key names the port itself, while the index is
 * just its place in the API's list at that moment, so lookups and openers each start from a new
 * list. Opening then follows the entry's API: JACK ports and sequencer inputs go through clients
 * of the program's own, sequencer outputs through RtMidi. Beside this, a probe of the two services
 * is turned into text for the user.
 */
#include "platform/midi/rtmidi/rtmidi_service.h"

#include <alsa/asoundlib.h>
#include <grp.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/midi/rtmidi/alsa_sequencer_input.h"
#include "platform/midi/rtmidi/jack_midi_port.h"
#include "platform/midi/rtmidi/jack_port_list.h"

namespace wqj5::platform {
namespace {

// The libraries print their own errors unless told otherwise; the updater prints nothing.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilentJack(const char*) {}
void SilentRtMidi(RtMidiError::Type, const std::string&, void*) {}

// The handlers belong to the whole process, not to a client, so setting them once is enough
// however many services and probes are made.
std::once_flag silenced;
void SilenceLibraries() {
  std::call_once(silenced, [] {
    snd_lib_error_set_handler(&SilentAlsa);
    jack_set_error_function(&SilentJack);
    jack_set_info_function(&SilentJack);
  });
}

// RtMidi reports a failing constructor on std::cerr before its error callback can be set.
std::mutex cerrMutex;
template <typename T>
std::unique_ptr<T> Construct(RtMidi::Api api, const std::string& client) {
  // std::cerr is shared by the process. Without the lock, a second caller could save the null
  // buffer that the first had put in place and restore it last, which would leave std::cerr mute
  // for good.
  std::lock_guard lock(cerrMutex);
  std::streambuf* saved = std::cerr.rdbuf(nullptr);
  std::unique_ptr<T> object;
  try {
    object = std::make_unique<T>(api, client);
    object->setErrorCallback(&SilentRtMidi);
  } catch (const RtMidiError&) {
    object.reset();
  }
  // Reached on success and on failure alike, since RtMidi's exception is caught above. Setting a
  // real buffer also clears the error state that the null buffer gave the stream. A null result
  // tells the caller that the API could not be used.
  std::cerr.rdbuf(saved);
  return object;
}

// The order here is the order of the listing: sequencer ports come before JACK ports.
constexpr RtMidi::Api kApis[] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

// Whether a JACK server answers.
bool JackRunning() {
  jack_status_t status{};
  // JackNoStartServer keeps the probe from launching a server, which would make its own answer
  // true.
  jack_client_t* client = jack_client_open("wqj5-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

}  // namespace

MidiServices ProbeMidiServices() {
  constexpr char kSequencer[] = "/dev/snd/seq";
  MidiServices services;
  struct stat st {};
  services.sequencerExists = ::stat(kSequencer, &st) == 0;
  if (services.sequencerExists) {
    services.sequencerAccessible = ::access(kSequencer, R_OK | W_OK) == 0;
    // A group id without an entry in the group database leaves the name empty, and
    // MidiServicesText then falls back to "audio".
    if (const struct group* g = ::getgrgid(st.st_gid)) services.sequencerGroup = g->gr_name;
  }
  // The probe can run before an RtMidiService exists, so it silences libjack itself before asking
  // for a server that may not be there.
  SilenceLibraries();
  services.jackRunning = JackRunning();
  return services;
}

std::string MidiServicesText(const MidiServices& services) {
  std::string out;
  if (!services.sequencerExists) {
    out +=
        "  ALSA sequencer: not present (/dev/snd/seq is missing; the kernel module snd-seq "
        "provides it)\n";
  } else if (!services.sequencerAccessible) {
    const std::string group = services.sequencerGroup.empty() ? "audio" : services.sequencerGroup;
    out += "  ALSA sequencer: /dev/snd/seq is not accessible to this user; members of the group '" +
           group + "' may use it (add yourself with 'sudo usermod -aG " + group +
           " $USER', then log in again)\n";
  } else {
    out += "  ALSA sequencer: available\n";
  }
  out += services.jackRunning ? "  JACK: a server is running\n" : "  JACK: no server is running\n";
  return out;
}

namespace {

std::string Cut(const std::string& name) { return CutPortName(name); }

// RtMidi names an ALSA port "<client>:<port> <client id>:<port id>".
struct AlsaPort {
  std::string client;
  int clientId = -1;
  int portId = -1;
};
// Splits at the first colon and the last space: "Synth:Synth MIDI 1 24:0" gives client "Synth",
// client id 24 and port id 0. A name that lacks either separator is kept whole as the client, with
// both ids left at -1.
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

// The first port of a client carries the client's name alone; later ones are numbered, and a
// second client of the same name gets a suffix. For client "Synth" in the input list, k 1 and unit
// 1 give "Synth", and k 2 and unit 2 give "MIDIIN2 (2) (Synth (2))", before any cut.
std::string SequencerPortName(const std::string& client, int k, bool inputList, int unit) {
  const std::string suffix = unit <= 1 ? "" : " (" + std::to_string(unit) + ")";
  if (k <= 1) return Cut(client + suffix);
  return Cut(std::string(inputList ? "MIDIIN" : "MIDIOUT") + std::to_string(k) + suffix + " (" +
             client + suffix + ")");
}

// Numbers ports by their ids rather than by their order in the list. Outputs 24:0, 24:1 and 28:0,
// all of clients named "Synth", become "Synth", "MIDIOUT2 (Synth)" and "Synth (2)". The number
// returned with each name is the port's place in rtmidiNames, so it has gaps where the program's
// own ports are left out.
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
    // Each lower client id is counted once, however many ports it has. Otherwise client 28 behind
    // a client 24 with two ports would become unit 3 instead of 2.
    for (const AlsaPort& other : ports)
      if (other.client == port.client && other.clientId < port.clientId &&
          std::find(lower.begin(), lower.end(), other.clientId) == lower.end())
        lower.push_back(other.clientId);
    const int unit = 1 + static_cast<int>(lower.size());
    shown.emplace_back(index, SequencerPortName(port.client, k, inputList, unit));
  }
  return shown;
}

namespace {

// An open output: RtMidi takes each message before sendMessage returns.
class RtOutput final : public MidiOutput {
 public:
  explicit RtOutput(std::unique_ptr<RtMidiOut> port) : port_(std::move(port)) {
    // Replaces the silent callback that Construct set. The callback gets this object's address,
    // which holds as long as the port does because the object owns the port and stays where it was
    // made.
    port_->setErrorCallback(&RtOutput::NoteRefusal, this);
  }
  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point /*deadline*/) override {
    if (message.empty()) return MidiError::kRefused;
    // Cleared before each message so that an earlier refusal is not charged to this one. The
    // callback runs inside sendMessage on this same thread, so a plain bool is enough.
    refused_ = false;
    try {
      port_->sendMessage(message.data(), message.size());
    } catch (const RtMidiError&) {
      return MidiError::kRefused;
    }
    return refused_ ? MidiError::kRefused : MidiError::kNone;
  }

 private:
  // RtMidi reports some refusals (a full JACK buffer) only through its error callback, on the
  // sending thread.
  static void NoteRefusal(RtMidiError::Type, const std::string&, void* output) {
    static_cast<RtOutput*>(output)->refused_ = true;
  }
  std::unique_ptr<RtMidiOut> port_;
  bool refused_ = false;
};

// An open JACK output, on a client of its own.
class JackOutput final : public MidiOutput {
 public:
  explicit JackOutput(std::unique_ptr<JackMidiPort> port) : port_(std::move(port)) {}
  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point /*deadline*/) override {
    // Success means queued for the next cycle, not sent. A message that proves too long for the
    // port's buffer is reported by the refusal of a later Send.
    return port_->Send(message);
  }

 private:
  std::unique_ptr<JackMidiPort> port_;
};

// An open JACK input; closing the client ends the handler's calls.
class JackInput final : public MidiInput {
 public:
  explicit JackInput(std::unique_ptr<JackMidiPort> port) : port_(std::move(port)) {}

 private:
  std::unique_ptr<JackMidiPort> port_;
};

// The full JACK port name of a key "jack:<client>:<port>".
std::string JackPortName(const std::string& key) {
  // The key must start with "jack:"; callers come here after finding an entry of the JACK API,
  // whose keys are built that way. Colons further on belong to the name and stay: "jack:synth:out"
  // gives "synth:out".
  return key.substr(std::string_view("jack:").size());
}

// The entry of `list` that carries `key`, or none.
const RtMidiService::Entry* Find(const std::vector<RtMidiService::Entry>& list,
                                 const std::string& key) {
  // The pointer returned points into the list, so the list must outlive its use.
  for (const auto& entry : list)
    if (entry.key == key) return &entry;
  return nullptr;
}

// PipeWire's bridge to the ALSA sequencer: its JACK ports pass the first 1023 bytes of a
// longer message and drop the rest (PipeWire 0.3.65, measured).
constexpr char kPipeWireBridge[] = "Midi-Bridge:";
constexpr size_t kPipeWireBridgeLongest = 1023;
constexpr char kPipeWireBridgeCut[] =
    "these are PipeWire's MIDI bridge ports, which pass the first 1023 bytes of a longer message "
    "and drop the rest; run the program without pw-jack, so that it reaches the unit through the "
    "ALSA sequencer";

// A longestMessage of 0 means that no limit is known; the explanation of the cut goes only with a
// port that has one.
std::vector<MidiPort> Ports(const std::vector<RtMidiService::Entry>& entries) {
  std::vector<MidiPort> ports;
  ports.reserve(entries.size());
  for (const auto& e : entries)
    ports.push_back({e.name, e.key, e.wholeName, e.longestMessage,
                     e.longestMessage != 0 ? kPipeWireBridgeCut : ""});
  return ports;
}

// The client and port of a key "alsa:<client>:<port>".
bool ParseAlsaKey(const std::string& key, int& clientId, int& portId) {
  const char* at = key.data() + std::string_view("alsa:").size();
  const char* end = key.data() + key.size();
  // The ids must use up the whole rest of the key: "alsa:24:0" gives 24 and 0, while "alsa:24" and
  // "alsa:24:0x" are refused.
  const auto [afterClient, clientError] = std::from_chars(at, end, clientId);
  if (clientError != std::errc() || afterClient == end || *afterClient != ':') return false;
  const auto [afterPort, portError] = std::from_chars(afterClient + 1, end, portId);
  return portError == std::errc() && afterPort == end;
}

}  // namespace

// The port list is made from the member, because the parameter has been moved from by then;
// clientName_ must therefore be declared before jack_ in the class.
RtMidiService::RtMidiService(std::string clientName)
    : clientName_(std::move(clientName)), jack_(std::make_unique<JackPortList>(clientName_)) {
  SilenceLibraries();
}

// Defined here, where JackPortList is a complete type, which the unique_ptr needs to delete it.
RtMidiService::~RtMidiService() = default;

// When unasked is given, it collects the APIs that could not be asked, so that a caller can tell a
// port that is gone from one that could not be looked for.
std::vector<RtMidiService::Entry> RtMidiService::List(bool inputList, std::vector<int>* unasked) {
  // The ports' names as RtMidi numbers them; false where the API is not there to ask.
  auto read = [&](RtMidi::Api api, std::vector<std::string>& names) {
    if (api == RtMidi::UNIX_JACK) {
      // An absent server is not put in unasked: without a server there are surely no JACK ports,
      // and Lookup may answer that the port is absent.
      const JackPortList::Result result = jack_->Read(inputList, names);
      if (result == JackPortList::Result::kUnreadable && unasked != nullptr)
        unasked->push_back(api);
      return result == JackPortList::Result::kRead;
    }
    auto fromProbe = [&](auto probe) {
      if (!probe) {
        if (unasked != nullptr) unasked->push_back(api);
        return false;
      }
      const unsigned count = probe->getPortCount();
      for (unsigned i = 0; i < count; ++i) names.push_back(probe->getPortName(i));
      return true;
    };
    return inputList ? fromProbe(Construct<RtMidiIn>(api, clientName_))
                     : fromProbe(Construct<RtMidiOut>(api, clientName_));
  };
  std::vector<Entry> entries;
  for (RtMidi::Api api : kApis) {
    std::vector<std::string> names;
    if (!read(api, names)) continue;
    if (api == RtMidi::LINUX_ALSA) {
      const auto shown = SequencerListNames(names, inputList, clientName_);
      for (const auto& [index, name] : shown) {
        // The names must be taken by RtMidi's index, not by the position in shown, which is
        // shorter when own ports were skipped. The key uses the sequencer's ids, which stay the
        // same when other ports come and go.
        const AlsaPort port = ParseAlsaName(names[index]);
        entries.push_back(
            {api,
             index,
             name,
             "alsa:" + std::to_string(port.clientId) + ":" + std::to_string(port.portId),
             {},
             0});
      }
    } else {
      for (unsigned index = 0; index < names.size(); ++index) {
        // JACK renames a second client of the same name "<name>-01" and so on.
        const std::string& name = names[index];
        // For a program named "tool" this leaves out "tool:MIDI in" and "tool-01:MIDI in", and any
        // other client whose name begins with "tool-".
        if (name.rfind(clientName_ + ":", 0) == 0 || name.rfind(clientName_ + "-", 0) == 0)
          continue;
        const std::string shown = Cut(name);
        // The whole name is filled in only where cutting changed it, so an empty one means that
        // the shown name is complete.
        entries.push_back({api, index, shown, "jack:" + name, shown == name ? "" : name,
                           name.rfind(kPipeWireBridge, 0) == 0 ? kPipeWireBridgeLongest : 0});
      }
    }
  }
  return entries;
}

Listing RtMidiService::Lookup(bool inputList, const std::string& key) {
  std::vector<int> unasked;
  const auto entries = List(inputList, &unasked);
  if (Find(entries, key) != nullptr) return Listing::kListed;
  // Unknown only where the key's own API could not be asked: another API that is not there (no
  // ALSA sequencer beside JACK) says nothing of this port.
  const int api = key.rfind("jack:", 0) == 0 ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
  // For a key "jack:...", a sequencer that could not be opened still gives kAbsent, while a JACK
  // server that may run but took no client gives kUnknown.
  return std::find(unasked.begin(), unasked.end(), api) != unasked.end() ? Listing::kUnknown
                                                                         : Listing::kAbsent;
}

std::vector<MidiPort> RtMidiService::Outputs() { return Ports(List(false)); }

std::vector<MidiPort> RtMidiService::Inputs() { return Ports(List(true)); }

Outcome<std::unique_ptr<MidiOutput>, MidiError> RtMidiService::OpenOutput(const std::string& key) {
  // The port's place in RtMidi's list is read right before it is opened.
  const auto entries = List(false);
  const Entry* e = Find(entries, key);
  if (e == nullptr) return Fail(MidiError::kNoSuchPort);
  if (e->api == RtMidi::UNIX_JACK) {
    auto opened = JackMidiPort::Open(clientName_, "MIDI out", JackMidiPort::Direction::kOut,
                                     JackPortName(key));
    if (!opened) return Fail(MidiError::kRefused);
    return std::make_unique<JackOutput>(std::move(*opened));
  }
  auto port = Construct<RtMidiOut>(static_cast<RtMidi::Api>(e->api), clientName_);
  if (!port) return Fail(MidiError::kRefused);
  try {
    port->openPort(e->index, "MIDI out");
  } catch (const RtMidiError&) {
    return Fail(MidiError::kRefused);
  }
  // With an error callback set, RtMidi reports a failed opening there instead of throwing, and
  // that callback is silent, so the port itself has to be asked.
  if (!port->isPortOpen()) return Fail(MidiError::kRefused);
  return std::make_unique<RtOutput>(std::move(port));
}

Outcome<std::unique_ptr<MidiInput>, MidiError> RtMidiService::OpenInput(const std::string& key,
                                                                        MidiHandler handler) {
  const auto entries = List(true);
  const Entry* e = Find(entries, key);
  if (e == nullptr) return Fail(MidiError::kNoSuchPort);
  if (e->api == RtMidi::LINUX_ALSA) {
    // Read by a client of this program's own, with room for a long reply's pieces.
    int clientId = -1;
    int portId = -1;
    if (!ParseAlsaKey(key, clientId, portId)) return Fail(MidiError::kNoSuchPort);
    std::function<void(const std::string&)> lost;
    // The notes function and the key are copied into the lambda, because a loss can be reported
    // long after this call has returned and the caller's key has gone.
    if (notes_) lost = [notes = notes_, key](const std::string& note) { notes(key, note); };
    auto opened =
        OpenAlsaSequencerInput(clientName_, clientId, portId, std::move(handler), std::move(lost));
    if (!opened && opened.error() == MidiError::kPortInUse && notes_)
      notes_(key,
             "another program has the unit's port open (a music program may): close it, "
             "then try again");
    return opened;
  }
  if (e->api == RtMidi::UNIX_JACK) {
    auto opened = JackMidiPort::Open(clientName_, "MIDI in", JackMidiPort::Direction::kIn,
                                     JackPortName(key), std::move(handler));
    if (!opened) return Fail(MidiError::kRefused);
    return std::unique_ptr<MidiInput>(std::make_unique<JackInput>(std::move(*opened)));
  }
  return Fail(MidiError::kNoSuchPort);
}

}  // namespace wqj5::platform
