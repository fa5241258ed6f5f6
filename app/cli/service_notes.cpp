/*
 * Gathers the MIDI service's notes under each port's key and hands back those of a unit's two
 * ports, with one mutex guarding the map for writers and readers.
 */
#include "app/cli/service_notes.h"

#include <algorithm>

namespace wqj5 {

platform::MidiNotes ServiceNotes::Sink() {
  return [this](const std::string& key, const std::string& note) { Add(key, note); };
}

void ServiceNotes::Add(const std::string& key, const std::string& note) {
  std::lock_guard lock(mutex_);
  std::vector<std::string>& notes = byKey_[key];
  // A repeated note takes up no room, and once kPerPort are held, later ones are dropped.
  if (notes.size() < kPerPort && std::find(notes.begin(), notes.end(), note) == notes.end())
    notes.push_back(note);
}

std::vector<std::string> ServiceNotes::About(const PortChoice& ports) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> about;
  for (const std::string* key : {&ports.outKey, &ports.inKey}) {
    const auto found = byKey_.find(*key);
    // Notes filed under an empty key are not attributed to a unit.
    if (found == byKey_.end() || key->empty()) continue;
    for (const std::string& note : found->second)
      if (std::find(about.begin(), about.end(), note) == about.end()) about.push_back(note);
  }
  return about;
}

}  // namespace wqj5
