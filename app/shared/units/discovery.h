// Finding the device by the names of its MIDI ports, and the rules that decide which buttons
// are usable afterwards. Free of Qt so that tables of port names can test it directly.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/markers/named_marker.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {

// The texts of the device display.
constexpr char kDeviceFoundText[] = "Device found. \nReady for update.";
constexpr char kMultipleDevicesText[] = "Multiple devices found. \nConnect only one device.";
constexpr char kNoDeviceText[] = "No device found.";

// The four name patterns of copy `instanceNumber`: pair 0 is entries 0 and 2 ("MIDIIN2" with
// "TAVO WQJ-5"), pair 1 entries 1 and 3 ("MIDIOUT2" with "TAVO WQJ-5"); copies after the first
// look for each pattern followed by " (n)".
std::array<std::string, 4> EffectivePatterns(int instanceNumber);

struct DiscoveryResult {
  enum class Outcome { kFound, kMultiple, kNone };
  Outcome outcome = Outcome::kNone;
  int outMatches = 0;
  int inMatches = 0;
  // The entries to select after discovery; -1 leaves a list without a selection.
  int outSelection = -1;
  int inSelection = -1;
  std::string deviceText;
};

// Matches both lists against both pairs; an entry that satisfies both pairs counts twice, and
// the last matching entry of a list is the one selected.
DiscoveryResult MatchDevicePorts(const std::vector<std::string>& inNames,
                                 const std::vector<std::string>& outNames, int instanceNumber);

// True when the number of ports alone rules out an exchange: exactly one output port (whatever
// it is), or no input port. Execute and Version Check are then disabled, unless discovery found
// the device: a system without a built-in synthesizer may have no output but the device's.
constexpr bool PortPresenceDisablesButtons(size_t inCount, size_t outCount, bool deviceFound) {
  return !deviceFound && (outCount == 1 || inCount == 0);
}

// Every unit that the port lists show, for the command line, which serves all units at once.
// A port belongs to the highest copy number (1 to 20) whose patterns it carries (those of copy 1
// are carried by every copy's names); a copy with exactly one input and one output port of its
// own is a unit.
struct FoundUnit {
  int copy = 0;
  int inIndex = -1;
  int outIndex = -1;
  std::string inName;
  std::string outName;
  // Found by its answer to the identity request under names the patterns do not know.
  bool byIdentity = false;
  // A pair under such names whose lock another updater holds: asked nothing, and nothing is sent
  // to it.
  bool inUse = false;
  // The pair's lock, where it was claimed to ask the pair who it is; held from then on.
  std::shared_ptr<platform::NamedMarker> lock = nullptr;
};
struct UnitSearch {
  std::vector<FoundUnit> units;  // by copy number
  // Copies whose ports do not make one unit: "copy 3: 2 input ports and 1 output port".
  std::vector<std::string> problems;
};
UnitSearch FindUnits(const std::vector<std::string>& inNames,
                     const std::vector<std::string>& outNames);

// Whether a port's name, or its maker's, carries "WQJ-5": a port of a unit that the system lists
// under names of its own is likely to.
bool CarriesModelName(std::string_view text);
// Whether a port's name carries the patterns of some copy (1 to 20).
bool CarriesCopyPatterns(const std::string& name);

// The names of `ports`, in their order.
std::vector<std::string> PortNames(const std::vector<platform::MidiPort>& ports);

// The title of copy `instanceNumber`, which is also the name that claims its number.
std::string InstanceName(int instanceNumber);

}  // namespace wqj5
