/*
 * Pairs candidate inputs with candidate outputs and asks the pairs in turn, under their locks,
 * whether a unit answers. AddUnitsByIdentity does this once for given lists and hands the locks on
 * with the units it adds. UnitByIdentity wraps a transport and remembers one answering pair by its
 * keys: AskCandidates and AskChosenPair set it, and Listed renames its ports in later listings.
 * The mutex guards that pair and its chosen flag, and is not held while a pair is asked.
 */
#include "app/shared/units/unit_by_identity.h"

#include <algorithm>

#include "app/shared/units/discovery.h"
#include "app/shared/units/pair_lock.h"
#include "engine/unit_identification.h"
#include "platform/midi/device_port_names.h"

namespace wqj5 {
namespace {

// Scores a pair: "WQJ-5 A In" and "WQJ-5 A Out" share 8 characters, "WQJ-5 A In" and "WQJ-5 B Out"
// share 6, so the first pair is asked earlier.
size_t CommonPrefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> CandidateOrder(const std::vector<std::string>& inNames,
                                                      const std::vector<std::string>& outNames,
                                                      const std::vector<size_t>& ins,
                                                      const std::vector<size_t>& outs) {
  std::vector<std::pair<size_t, size_t>> pairs;
  for (const size_t in : ins)
    for (const size_t out : outs) pairs.emplace_back(in, out);
  // The pairs index the full name lists, not `ins` and `outs`. A stable sort keeps equally scored
  // pairs in the order of the loops above.
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    return CommonPrefix(inNames[a.first], outNames[a.second]) >
           CommonPrefix(inNames[b.first], outNames[b.second]);
  });
  return pairs;
}

void AddUnitsByIdentity(UnitSearch& search, const std::vector<platform::MidiPort>& inputs,
                        const std::vector<platform::MidiPort>& outputs,
                        platform::MidiTransport& transport, const platform::Clock& clock,
                        const IdentityAskingEvents& events) {
  // Both lists are empty past this point, so numbering from 1 below cannot repeat a copy number
  // found by name.
  if (!search.units.empty() || !search.problems.empty()) return;
  const std::vector<std::string> inNames = PortNames(inputs);
  const std::vector<std::string> outNames = PortNames(outputs);
  // Candidates: ports of no copy's patterns that carry the model's name.
  const auto candidates = [](const std::vector<std::string>& names) {
    std::vector<size_t> found;
    for (size_t i = 0; i < names.size(); ++i)
      if (CarriesModelName(names[i]) && !CarriesCopyPatterns(names[i])) found.push_back(i);
    return found;
  };
  int next = 0;
  std::vector<bool> inTaken(inputs.size());
  std::vector<bool> outTaken(outputs.size());
  const auto pairs = CandidateOrder(inNames, outNames, candidates(inNames), candidates(outNames));
  if (!pairs.empty() && events.asking) events.asking();
  for (const auto& [in, out] : pairs) {
    // Once pairs (0, 0) and (1, 1) are taken, the crossed pairs (0, 1) and (1, 0) are skipped
    // here.
    if (inTaken[in] || outTaken[out]) continue;
    PairClaim claim = ClaimPair(PortsLockName(inNames[in], outNames[out]));
    // A pair in use skips the question and is still listed below. One that does not answer as a
    // unit drops its claim with this pass, and its ports stay free for other pairs.
    if (!claim.inUse &&
        AskIdentity(transport, inputs[in].key, outputs[out].key, clock) != IdentityAnswer::kUnit)
      continue;
    inTaken[in] = outTaken[out] = true;
    search.units.push_back({++next, static_cast<int>(in), static_cast<int>(out), inNames[in],
                            outNames[out], true, claim.inUse, std::move(claim.marker)});
    // The reference points into the vector, which a later push_back may reallocate, so a callback
    // that keeps the unit must copy it.
    if (events.found) events.found(search.units.back());
  }
}

UnitByIdentity::UnitByIdentity(platform::MidiTransport& service, ManufacturerOf manufacturerOf,
                               const platform::Clock& clock, MarkerSpace space)
    : service_(service), manufacturerOf_(std::move(manufacturerOf)), clock_(clock), space_(space) {}

std::vector<platform::MidiPort> UnitByIdentity::Listed(bool inputs) {
  std::vector<platform::MidiPort> ports = inputs ? service_.Inputs() : service_.Outputs();
  std::lock_guard lock(mutex_);
  if (!unit_) return ports;
  const platform::DevicePortNames names = platform::DevicePortNamesOfCopy(1);
  const std::string& key = inputs ? unit_->first : unit_->second;
  // Ports are matched by key and keep it, so opening by key still reaches the same port under its
  // changed name.
  for (platform::MidiPort& port : ports)
    if (port.key == key)
      port.name = platform::CutPortName(inputs ? names.listedToHost() : names.listedFromHost());
  return ports;
}

std::vector<platform::MidiPort> UnitByIdentity::Outputs() { return Listed(false); }

std::vector<platform::MidiPort> UnitByIdentity::Inputs() { return Listed(true); }

std::vector<std::pair<std::string, std::string>> UnitByIdentity::CandidatePairs() {
  // Reads the system's own lists, not Inputs() and Outputs(): an answered pair under its classic
  // names would match below, and the empty result would make AskCandidates forget it unless it was
  // chosen.
  const std::vector<platform::MidiPort> ins = service_.Inputs();
  const std::vector<platform::MidiPort> outs = service_.Outputs();
  std::vector<std::pair<std::string, std::string>> pairs;
  if (MatchDevicePorts(PortNames(ins), PortNames(outs), 1).outcome !=
      DiscoveryResult::Outcome::kNone)
    return pairs;
  const auto candidate = [this](const platform::MidiPort& port) {
    return CarriesModelName(port.name) ||
           CarriesModelName(manufacturerOf_ ? manufacturerOf_(port.key) : "");
  };
  std::vector<size_t> inCandidates;
  std::vector<size_t> outCandidates;
  for (size_t i = 0; i < ins.size(); ++i)
    if (candidate(ins[i])) inCandidates.push_back(i);
  for (size_t i = 0; i < outs.size(); ++i)
    if (candidate(outs[i])) outCandidates.push_back(i);
  for (const auto& [in, out] :
       CandidateOrder(PortNames(ins), PortNames(outs), inCandidates, outCandidates))
    pairs.emplace_back(ins[in].key, outs[out].key);
  return pairs;
}

namespace {

bool Lists(const std::vector<platform::MidiPort>& ports, const std::string& key) {
  return std::any_of(ports.begin(), ports.end(),
                     [&key](const platform::MidiPort& p) { return p.key == key; });
}

}  // namespace

std::pair<std::string, std::string> UnitByIdentity::SystemNames(const std::string& inKey,
                                                                const std::string& outKey) {
  const auto nameOf = [](const std::vector<platform::MidiPort>& ports, const std::string& key) {
    for (const platform::MidiPort& port : ports)
      if (port.key == key) return port.name;
    return std::string();
  };
  return {nameOf(service_.Inputs(), inKey), nameOf(service_.Outputs(), outKey)};
}

IdentityAnswer UnitByIdentity::AskLocked(const std::string& inKey, const std::string& outKey) {
  const auto [inName, outName] = SystemNames(inKey, outKey);
  // The claim lives until the return, so the lock covers the whole exchange. A marker that could
  // not be created does not stop the asking.
  const PairClaim claim = ClaimPair(PortsLockName(inName, outName, space_));
  if (claim.inUse) return IdentityAnswer::kInUse;
  return AskIdentity(service_, inKey, outKey, clock_, &stop_);
}

IdentityAnswer UnitByIdentity::AskCandidates() {
  const auto pairs = CandidatePairs();
  // A pair the owner chose is no candidate by its names: it stays while it is listed.
  std::optional<std::pair<std::string, std::string>> chosen;
  {
    std::lock_guard lock(mutex_);
    if (unitChosen_) chosen = unit_;
  }
  const bool chosenListed = chosen && Lists(service_.Inputs(), chosen->first) &&
                            Lists(service_.Outputs(), chosen->second);
  {
    // A pair that answered stays the unit while both its ports are there, without asking again.
    std::lock_guard lock(mutex_);
    if (unit_ && (chosenListed || std::find(pairs.begin(), pairs.end(), *unit_) != pairs.end()))
      return IdentityAnswer::kUnit;
    // Cleared before the asking, so a unit that has gone is no longer listed under the classic
    // names, even if no pair answers.
    unit_.reset();
    unitChosen_ = false;
  }
  // The ports of a pair in use are another updater's: they are asked in no other pair.
  std::vector<std::string> held;
  const auto isHeld = [&held](const std::string& key) {
    return std::find(held.begin(), held.end(), key) != held.end();
  };
  for (const auto& [inKey, outKey] : pairs) {
    // If (a, x) is in use, (a, y) and (b, x) are skipped, while (b, y) is still asked.
    if (isHeld(inKey) || isHeld(outKey)) continue;
    const IdentityAnswer answer = AskLocked(inKey, outKey);
    if (answer == IdentityAnswer::kInUse) {
      held.push_back(inKey);
      held.push_back(outKey);
    }
    if (answer != IdentityAnswer::kUnit) continue;
    std::lock_guard lock(mutex_);
    unit_.emplace(inKey, outKey);
    return IdentityAnswer::kUnit;
  }
  // Answers other than kUnit and kInUse end up as kSilent, and so does an empty list of
  // candidates.
  return held.empty() ? IdentityAnswer::kSilent : IdentityAnswer::kInUse;
}

IdentityAnswer UnitByIdentity::AskChosenPair(const std::string& inKey, const std::string& outKey) {
  if (!Lists(service_.Inputs(), inKey) || !Lists(service_.Outputs(), outKey))
    return IdentityAnswer::kCannotOpen;
  const IdentityAnswer answer = AskLocked(inKey, outKey);
  // The flag keeps the pair through a later AskCandidates, where its names may not make it a
  // candidate. Another answer leaves an earlier unit as it was.
  if (answer == IdentityAnswer::kUnit) {
    std::lock_guard lock(mutex_);
    unit_.emplace(inKey, outKey);
    unitChosen_ = true;
  }
  return answer;
}

bool UnitByIdentity::UnitListed() {
  // More than one match also counts as listed; only kNone does not.
  return MatchDevicePorts(PortNames(Inputs()), PortNames(Outputs()), 1).outcome !=
         DiscoveryResult::Outcome::kNone;
}

}  // namespace wqj5
