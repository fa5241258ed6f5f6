/*
 * Assigns MIDI ports to copies of the unit by their names alone. MatchDevicePorts tests the lists
 * for one copy number, while FindUnits sorts the ports of all copies at once and reports
 * incomplete ones as problems. Both rely on EffectivePatterns, where entry i and entry i + 2 form
 * a pair that a name must carry together.
 */
#include "app/shared/units/discovery.h"

#include "app/shared/units/instance_numbering.h"

#include "app/shared/text/string_table.h"

namespace wqj5 {
namespace {

// The order matters: entry 0 goes with 2 and entry 1 with 3.
constexpr std::array<const char*, 4> kPortNamePatterns{"MIDIIN2", "MIDIOUT2", "TAVO WQJ-5",
                                                       "TAVO WQJ-5"};
constexpr char kBaseTitle[] = "TAVO WQJ-5 System v1.20 Updater";

// Counts the entries that carry a pair's two patterns, for both pairs, and notes the last one.
void MatchList(const std::vector<std::string>& names, const std::array<std::string, 4>& patterns,
               int& count, int& last) {
  // The count starts afresh, but last keeps the caller's value when nothing matches.
  count = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // Both pairs are tried on either list, so a port's direction comes from the list it is in, not
    // from the pattern it carries.
    for (int pair = 0; pair < 2; ++pair) {
      const std::string& first = patterns[static_cast<size_t>(pair)];
      const std::string& second = patterns[static_cast<size_t>(pair) + 2];
      if (names[i].find(first) != std::string::npos && names[i].find(second) != std::string::npos) {
        ++count;
        last = static_cast<int>(i);
      }
    }
  }
}

}  // namespace

// Copy 1 has no suffix and copy 3 gives "MIDIIN2 (3)". The patterns of copy 1 are thus also found
// inside the names of higher copies.
std::array<std::string, 4> EffectivePatterns(int instanceNumber) {
  std::array<std::string, 4> patterns;
  for (size_t i = 0; i < patterns.size(); ++i) {
    patterns[i] = instanceNumber == 1 ? FormatText("%s", kPortNamePatterns[i])
                                      : FormatText("%s (%d)", kPortNamePatterns[i], instanceNumber);
  }
  return patterns;
}

DiscoveryResult MatchDevicePorts(const std::vector<std::string>& inNames,
                                 const std::vector<std::string>& outNames, int instanceNumber) {
  const auto patterns = EffectivePatterns(instanceNumber);
  DiscoveryResult r;
  int outLast = -1;
  int inLast = -1;
  MatchList(outNames, patterns, r.outMatches, outLast);
  MatchList(inNames, patterns, r.inMatches, inLast);
  // Exactly one port on each side is needed, as only then do the noted indexes name a sure pair.
  if (r.outMatches == 1 && r.inMatches == 1) {
    r.outcome = DiscoveryResult::Outcome::kFound;
    r.outSelection = outLast;
    r.inSelection = inLast;
    r.deviceText = kDeviceFoundText;
  } else if (r.outMatches >= 2 && r.inMatches >= 2) {
    r.outcome = DiscoveryResult::Outcome::kMultiple;
    r.deviceText = kMultipleDevicesText;
  } else {
    r.deviceText = kNoDeviceText;
  }
  return r;
}

namespace {

// The copy whose patterns `name` carries, the highest if several do; 0 when none.
int CopyOf(const std::string& name) {
  // Counts down because a name with "(3)" also carries the patterns of copy 1; going up would call
  // it copy 1.
  for (int copy = MAX_INSTANCES; copy >= 1; --copy) {
    const auto patterns = EffectivePatterns(copy);
    for (size_t pair = 0; pair < 2; ++pair)
      if (name.find(patterns[pair]) != std::string::npos &&
          name.find(patterns[pair + 2]) != std::string::npos)
        return copy;
  }
  return 0;
}

std::string Ports(size_t count, const char* kind) {
  return std::to_string(count) + " " + kind + (count == 1 ? " port" : " ports");
}

}  // namespace

UnitSearch FindUnits(const std::vector<std::string>& inNames,
                     const std::vector<std::string>& outNames) {
  // Slot 0 takes the ports that belong to no copy, which is why the arrays have one slot more than
  // there are copies; the loop below starts at 1 and passes over it.
  std::array<std::vector<int>, MAX_INSTANCES + 1> ins;
  std::array<std::vector<int>, MAX_INSTANCES + 1> outs;
  for (size_t i = 0; i < inNames.size(); ++i)
    ins[static_cast<size_t>(CopyOf(inNames[i]))].push_back(static_cast<int>(i));
  for (size_t i = 0; i < outNames.size(); ++i)
    outs[static_cast<size_t>(CopyOf(outNames[i]))].push_back(static_cast<int>(i));
  UnitSearch search;
  for (size_t copy = 1; copy <= MAX_INSTANCES; ++copy) {
    const auto& in = ins[copy];
    const auto& out = outs[copy];
    // The indexes stored in a unit refer to the lists as passed in, so they hold only while the
    // caller keeps that order.
    if (in.size() == 1 && out.size() == 1) {
      search.units.push_back({static_cast<int>(copy), in[0], out[0],
                              inNames[static_cast<size_t>(in[0])],
                              outNames[static_cast<size_t>(out[0])]});
    } else if (!in.empty() || !out.empty()) {
      // One input and no output for copy 2 reads "copy 2: 1 input port and 0 output ports". A copy
      // without ports is not mentioned.
      search.problems.push_back("copy " + std::to_string(copy) + ": " + Ports(in.size(), "input") +
                                " and " + Ports(out.size(), "output"));
    }
  }
  return search;
}

std::string InstanceName(int instanceNumber) {
  return instanceNumber == 1 ? std::string(kBaseTitle)
                             : FormatText("%s (%d)", kBaseTitle, instanceNumber);
}

bool CarriesCopyPatterns(const std::string& name) { return CopyOf(name) != 0; }

// Looser than the copy patterns: the model name alone is enough, in this exact case.
// UnitByIdentity uses it to choose which ports to ask.
bool CarriesModelName(std::string_view text) {
  return text.find("WQJ-5") != std::string_view::npos;
}

// Keeps the order of the ports, so an index found among the names is also valid for the ports.
std::vector<std::string> PortNames(const std::vector<platform::MidiPort>& ports) {
  std::vector<std::string> names;
  names.reserve(ports.size());
  for (const auto& port : ports) names.push_back(port.name);
  return names;
}

}  // namespace wqj5
