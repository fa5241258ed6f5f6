// A unit under port names the device's patterns do not know (a browser names ports as its system
// does; other drivers name them their own way): ports whose name or manufacturer carries "WQJ-5"
// are candidates, and a candidate pair is the unit only when it answers the identity request as
// one. Nothing but that request is ever sent to a candidate. A pair that answered is listed under
// the first copy's classic names, so that discovery finds it as it finds any unit; every other
// port is listed as the system lists it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/units/discovery.h"
#include "app/shared/units/instance_numbering.h"
#include "engine/unit_identification.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

// The pairs of candidate ports to ask, as (input index, output index) into `inNames` and
// `outNames`: each candidate input (its index in `ins`) with each candidate output, the pairs
// whose names begin alike for longer first ("WQJ-5 A In" with "WQJ-5 A Out" before "WQJ-5 B
// Out"), so that a silent pair of two units' ports is asked only when no better one answered.
std::vector<std::pair<size_t, size_t>> CandidateOrder(const std::vector<std::string>& inNames,
                                                      const std::vector<std::string>& outNames,
                                                      const std::vector<size_t>& ins,
                                                      const std::vector<size_t>& outs);

// Where the names found no unit (`search` holds none, and no copy whose ports make none), the
// units that the ports show under names the patterns do not know: the ports whose names carry
// "WQJ-5" are asked in pairs, in CandidateOrder, each pair the identity request and nothing
// else, under the pair's lock (PortsLockName), which a pair that answers as a WQJ-5 keeps in its
// FoundUnit; such a pair is a unit, numbered from 1 in the order found, and its ports are asked
// nothing more. A pair whose lock another updater holds is asked nothing: it is listed as a unit
// in use, and its ports are asked in no other pair. Ports of other names beside units found by
// name are never asked: a silent pair costs the identity step's waits, 31 s.
// What the asking tells as it goes, so that a listing can show it at once: `asking` before the
// first pair is asked (never where there is nothing to ask), `found` with each unit as it is
// added. Either may be empty.
struct IdentityAskingEvents {
  std::function<void()> asking;
  std::function<void(const FoundUnit&)> found;
};
void AddUnitsByIdentity(UnitSearch& search, const std::vector<platform::MidiPort>& inputs,
                        const std::vector<platform::MidiPort>& outputs,
                        platform::MidiTransport& transport,
                        const platform::Clock& clock = platform::Clock::Real(),
                        const IdentityAskingEvents& events = {});

class UnitByIdentity final : public platform::MidiTransport {
 public:
  // A port's manufacturer as the system reports it, by key ("" when none).
  using ManufacturerOf = std::function<std::string(const std::string& key)>;

  // Pairs are asked under their locks in `space`.
  UnitByIdentity(platform::MidiTransport& service, ManufacturerOf manufacturerOf,
                 const platform::Clock& clock = platform::Clock::Real(),
                 MarkerSpace space = MarkerSpace::kUpdater);

  // The candidate pairs (each candidate input with each candidate output), when the patterns
  // find no unit in the lists as they are now; none when they do.
  std::vector<std::pair<std::string, std::string>> CandidatePairs();
  // Asks the candidate pairs in turn, on the caller's thread, each under its lock, until one
  // answers as a unit (each silent pair costs the identity step's waits). kUnit when a pair is
  // now listed as the unit (a pair that answered before and is still there is not asked
  // again); kInUse when none did and a pair was passed over because another updater holds it
  // (its ports are then asked in no other pair); else kSilent.
  IdentityAnswer AskCandidates();
  // A pair the owner chose, where no port carries the unit's names: asked the identity request
  // and nothing else, under its lock, on the caller's thread (a silent pair costs the identity
  // step's waits). A pair that answers as a WQJ-5 is listed as the unit from then on, while both
  // its ports are there.
  IdentityAnswer AskChosenPair(const std::string& inKey, const std::string& outKey);
  // The system's names of the ports with these keys, empty for a key not listed: a pair that
  // answered is listed under the classic names, which are not its own, and its lock is named
  // from these.
  std::pair<std::string, std::string> SystemNames(const std::string& inKey,
                                                  const std::string& outKey);
  // Whether the lists as this layer gives them (a pair that answered listed as the unit) show
  // the first copy's unit.
  bool UnitListed();
  // Ends an asking under way at once, and every later one (the window is closing). From any
  // thread.
  void StopAsking() { stop_.Stop(); }

  void SetNotes(const platform::MidiNotes& notes) override { service_.SetNotes(notes); }
  std::vector<platform::MidiPort> Outputs() override;
  std::vector<platform::MidiPort> Inputs() override;
  platform::Listing FindOutput(const std::string& key) override { return service_.FindOutput(key); }
  platform::Listing FindInput(const std::string& key) override { return service_.FindInput(key); }
  Outcome<std::unique_ptr<platform::MidiOutput>, platform::MidiError> OpenOutput(
      const std::string& key) override {
    return service_.OpenOutput(key);
  }
  Outcome<std::unique_ptr<platform::MidiInput>, platform::MidiError> OpenInput(
      const std::string& key, platform::MidiHandler handler) override {
    return service_.OpenInput(key, std::move(handler));
  }

 private:
  std::vector<platform::MidiPort> Listed(bool inputs);
  // The identity request to the pair under its lock, which is let go afterwards.
  IdentityAnswer AskLocked(const std::string& inKey, const std::string& outKey);

  platform::MidiTransport& service_;
  ManufacturerOf manufacturerOf_;
  const platform::Clock& clock_;
  MarkerSpace space_;
  std::mutex mutex_;
  std::optional<std::pair<std::string, std::string>> unit_;  // input key, output key
  bool unitChosen_ = false;                                  // the owner chose `unit_`'s pair
  AskingStop stop_;
};

}  // namespace wqj5
