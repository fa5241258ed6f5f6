// The system's MIDI service as the updater sees it: lists of input and output ports, each with
// the name a user sees and a key that names the same port for as long as it exists, and whole
// messages both ways. Backends implement it for RtMidi (the ALSA sequencer and JACK), WinMM, and
// an in-process loopback for tests and the demo.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"

namespace wqj5::platform {

// Port names hold at most this many bytes.
constexpr size_t kMaxPortNameLength = 31;

// `name` cut to at most kMaxPortNameLength bytes, never inside a UTF-8 character, so that the
// cut name reads back as the same text wherever it is shown or compared.
std::string CutPortName(std::string_view name);

struct MidiPort {
  std::string name;  // at most kMaxPortNameLength characters
  std::string key;   // the same port while it exists; never reused for another port meanwhile
  // The service's own name where `name` cuts it (two ports may then show the same `name`);
  // empty where `name` is whole.
  std::string wholeName = {};
  // Where the service passes only the first bytes of a longer message: how many (0: any length
  // passes whole), and why, in words that say what to do instead.
  size_t longestMessage = 0;
  std::string cutBecause = {};
};

enum class MidiError {
  kNone,
  kNoSuchPort,   // no port carries the key
  kPortInUse,    // the port is open already
  kRefused,      // the service would not take the message or open the port
  kTimedOut,     // the message was not taken in time; it is withdrawn if it had not gone out
  kUnavailable,  // the service is not there
  kPortGone,     // the port has left the system (its device was unplugged)
  // The port is still held by this program's own earlier send, which the driver has not given
  // back (WinMM).
  kHeldByEarlierSend,
};

// Whether a port is in the service's list as it is now; kUnknown where the list could not be
// read whole (a client that could not be created, a port whose name could not be read), which
// says nothing of whether the port has left.
enum class Listing { kListed, kAbsent, kUnknown };

// A readable text for an error, never null.
const char* MidiErrorText(MidiError error);

// An open output port; destroying it closes the port.
class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // Sends one whole message and returns once the service has taken it (kNone), or has refused
  // it, at the latest at `deadline`.
  [[nodiscard]] virtual MidiError Send(std::span<const uint8_t> message,
                                       std::chrono::steady_clock::time_point deadline) = 0;
  // From now on the port gets nothing that was not sent on it: a send still held at its
  // deadline is left with the service rather than withdrawn by resetting the port, which on
  // WinMM sends note-offs on every channel. For a port not known to be the unit's.
  virtual void NeverReset() {}
};

// An open input port; destroying it closes the port, and the handler is not called after the
// destructor has returned.
class MidiInput {
 public:
  virtual ~MidiInput() = default;
};

// Gets each received message, whole, on the service's own thread.
using MidiHandler = std::function<void(std::span<const uint8_t> message)>;

// Gets the service's own remarks that no caller asks for (a port kept open because the service
// would not close it, a message the service handed back incomplete, the service's words for a
// failure), with the key of the port they concern, on whichever thread makes them.
using MidiNotes = std::function<void(const std::string& key, const std::string& note)>;

class MidiTransport {
 public:
  virtual ~MidiTransport() = default;
  // Set before any port is opened; the backends that have remarks of their own make them here.
  virtual void SetNotes(const MidiNotes& /*notes*/) {}
  virtual std::vector<MidiPort> Outputs() = 0;
  virtual std::vector<MidiPort> Inputs() = 0;
  // Whether the port `key` is listed now. By default from Outputs() and Inputs(); a backend whose
  // listing can fail says kUnknown then.
  virtual Listing FindOutput(const std::string& key);
  virtual Listing FindInput(const std::string& key);
  // Each fails, saying why, when the port cannot be opened.
  virtual Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) = 0;
  virtual Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                                   MidiHandler handler) = 0;
};

}  // namespace wqj5::platform
