/*
 * Finds a unit whose ports do not carry the expected names by asking likely port pairs for their
 * identity. AskCandidates stores the keys of the pair that answers, and from then on Inputs and
 * Outputs list those two ports under the names of copy 1, so that a search by name finds them. The
 * mutex guards the stored pair and is not held while ports are listed or a unit is asked.
 */
#include "app/shared/unit_by_identity.h"

#include <algorithm>

#include "app/shared/discovery.h"
#include "engine/unit_identification.h"
#include "platform/device_port_names.h"

namespace wqj5 {
UnitByIdentity::UnitByIdentity(platform::MidiTransport& service, ManufacturerOf manufacturerOf,
                               const platform::Clock& clock)
    : service_(service), manufacturerOf_(std::move(manufacturerOf)), clock_(clock) {}

std::vector<platform::MidiPort> UnitByIdentity::Listed(bool inputs) {
  std::vector<platform::MidiPort> ports = inputs ? service_.Inputs() : service_.Outputs();
  std::lock_guard lock(mutex_);
  if (!unit_) return ports;
  const platform::DevicePortNames names = platform::DevicePortNamesOfCopy(1);
  const std::string& key = inputs ? unit_->first : unit_->second;
  // Ports are recognised by key, as the name is what gets replaced; the others pass unchanged.
  for (platform::MidiPort& port : ports)
    if (port.key == key)
      port.name = platform::CutPortName(inputs ? names.listedToHost() : names.listedFromHost());
  return ports;
}

std::vector<platform::MidiPort> UnitByIdentity::Outputs() { return Listed(false); }

std::vector<platform::MidiPort> UnitByIdentity::Inputs() { return Listed(true); }

std::vector<std::pair<std::string, std::string>> UnitByIdentity::CandidatePairs() {
  const std::vector<platform::MidiPort> ins = service_.Inputs();
  const std::vector<platform::MidiPort> outs = service_.Outputs();
  std::vector<std::pair<std::string, std::string>> pairs;
  // Once names match copy 1 in a way other than kNone, no pair is offered. AskCandidates then
  // forgets a stored pair and returns false.
  if (MatchDevicePorts(PortNames(ins), PortNames(outs), 1).outcome !=
      DiscoveryResult::Outcome::kNone)
    return pairs;
  const auto candidate = [this](const platform::MidiPort& port) {
    // The manufacturer lookup may be an empty function, and calling that would throw, hence the
    // test.
    return CarriesModelName(port.name) ||
           CarriesModelName(manufacturerOf_ ? manufacturerOf_(port.key) : "");
  };
  for (const platform::MidiPort& in : ins) {
    if (!candidate(in)) continue;
    // Inputs and outputs are combined freely, as nothing tells which belong together: 2 inputs and
    // 3 outputs make 6 pairs to ask.
    for (const platform::MidiPort& out : outs)
      if (candidate(out)) pairs.emplace_back(in.key, out.key);
  }
  return pairs;
}

bool UnitByIdentity::AskCandidates() {
  const auto pairs = CandidatePairs();
  {
    // A pair that answered stays the unit while both its ports are there, without asking again.
    std::lock_guard lock(mutex_);
    if (unit_ && std::find(pairs.begin(), pairs.end(), *unit_) != pairs.end()) return true;
    unit_.reset();
  }
  for (const auto& [inKey, outKey] : pairs) {
    // The first pair to answer as the unit wins, and later ones are not asked.
    if (AskIdentity(service_, inKey, outKey, clock_) != IdentityAnswer::kUnit) continue;
    std::lock_guard lock(mutex_);
    unit_.emplace(inKey, outKey);
    return true;
  }
  return false;
}

}  // namespace wqj5
