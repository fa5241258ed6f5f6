// The browser's MIDI service (Web MIDI), for the page. Web MIDI exists only on the page's own
// thread, so every call to it is handed to that thread (the port lists, opening a port, each send,
// closing), and what it reports (each received message) arrives there. The page's script
// (platform/midi/web/web_midi.js) holds the browser's MIDIAccess; a port's key is "web:" and the
// port's id.
//
// A port is listed while the browser reports it connected: one unplugged leaves the lists at once
// and a send to it is refused.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_transport.h"

namespace wqj5::platform {

// What the browser said when asked for MIDI access with SysEx.
enum class WebMidiAccess {
  kGranted,
  kNoWebMidi,  // the browser has no Web MIDI (Safari), or the page is not a secure context
  kDenied,     // the user or the browser's settings refused SysEx access
  kNoAnswer,   // no answer in time (a prompt left open)
};

class WebMidiTransport final : public MidiTransport {
 public:
  // Asks the browser for access with SysEx, waiting at most `timeout` for its answer. Not on the
  // page's thread, which gives the answer.
  static WebMidiAccess RequestAccess(std::chrono::milliseconds timeout);

  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  // Opening waits (at most a few seconds) for the browser: a port another program holds
  // exclusively (as Windows' drivers do) is kPortInUse. On the page's own thread, which cannot
  // wait, a port that is there opens at once, and the browser's later refusal refuses its sends
  // (kPortInUse), and every send while a refused input is open.
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;
};

// A port's manufacturer as the browser reports it ("" when none or unknown), for telling a unit
// under names the updater does not know.
std::string WebMidiManufacturer(const std::string& key);

}  // namespace wqj5::platform
