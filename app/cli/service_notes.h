// What the MIDI service itself said about each port while the command line ran (WinMM's words
// for a failed call, say), so that a unit's error line can carry the service's own words beside
// the updater's text.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/update_controller.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {

class ServiceNotes {
 public:
  // At most this many different notes are kept for one port: a port that fails every retry
  // says the same few things over and over.
  static constexpr size_t kPerPort = 4;

  // Records each note; callable from any thread. `this` must outlive the transport's use of it.
  platform::MidiNotes Sink();
  // The different notes about the unit's two ports, each once: the output port's first, then
  // the input port's, each in the order they came.
  std::vector<std::string> About(const PortChoice& ports) const;

 private:
  void Add(const std::string& key, const std::string& note);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> byKey_;
};

}  // namespace wqj5
