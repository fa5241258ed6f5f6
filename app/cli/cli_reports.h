// What wqj5 prints of the units and their versions: the list of services, ports and units, and
// the versions of one unit or of each unit an update is about to write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shared/units/discovery.h"
#include "engine/operation_event.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {

// What `wqj5 list` prints: the MIDI services (`services`, lines that say what to do where one is
// missing), the ports of both lists with their indexes, and each unit of `search` (found among
// those lists) with its number. It is written in parts as each is known: ListPortsText (up to
// the units' heading), while ports are asked who they are kAskingText, a ListUnitLine for each
// unit as it is found, then ListUnitsEnd.
std::string ListReport(const std::string& services, const std::vector<platform::MidiPort>& inputs,
                       const std::vector<platform::MidiPort>& outputs, const UnitSearch& search);
std::string ListPortsText(const std::string& services,
                          const std::vector<platform::MidiPort>& inputs,
                          const std::vector<platform::MidiPort>& outputs);
constexpr char kAskingText[] = "asking ports that carry WQJ-5 who they are\u2026";
std::string ListUnitLine(const FoundUnit& unit);
std::string ListUnitsEnd(const std::vector<platform::MidiPort>& inputs,
                         const std::vector<platform::MidiPort>& outputs, const UnitSearch& search);
// The line `wqj5 list` prints of unit `copy`'s MAIN once it has answered: `text` is "MAIN 1.20",
// kMainIncompleteText, or why it could not be read.
std::string UnitMainLine(int copy, const std::string& text);

// The same with --json, one JSON object per line, each as it is known: one per service
// ("service": name and state) and one per port ("port": direction, index, name, the whole name
// where the name is cut), then one per unit as it is found ("unit"), one per copy whose ports do
// not make one unit ("problem"), one per unit's MAIN as it answers ("main": the stamp, or null
// with the state "silent", "unreadable" or "incomplete"), and the summary last.
std::string ListServicesJson(const std::string& services,
                             const std::vector<platform::MidiPort>& inputs,
                             const std::vector<platform::MidiPort>& outputs);
std::string ListUnitJson(const FoundUnit& unit);
std::string ListProblemsJson(const UnitSearch& search);
struct UnitMain {
  int copy = 0;
  std::string state;  // "answered", "silent", "unreadable", "incomplete"
  std::string main;   // the stamp, when it answered
  std::string text;   // what the list's line says after the copy number
};
std::string UnitMainJson(const UnitMain& main);
std::string ListSummaryJson(const std::vector<UnitMain>& units, int exit);

// What `wqj5 versions` prints for a unit: the report's five lines, with each byte of a stamp
// that a terminal would take for a control shown as \xNN; or, with --json, one JSON object.
std::string VersionsText(const std::string& report);
std::string VersionsJson(int unit, const std::vector<VersionRow>& rows);

// Whether the unit's MAIN, as `rows` read it, holds a complete image: an update that did not
// finish leaves its stamp erased (its first erase takes the region's end, its last block writes
// it again).
bool MainComplete(const std::vector<VersionRow>& rows);
// What wqj5 says of a unit whose MAIN holds no complete image.
constexpr char kMainIncompleteText[] =
    "MAIN holds no complete firmware: the last update did not finish; run 'wqj5 update'";

// The line `wqj5 update` prints for each unit before it writes: MAIN's version as read and the
// version to be written, or why the versions could not be read; as JSON with `json`.
std::string UnitVersionsLine(bool json, int unit, const std::string& mainBefore,
                             const std::string& mainWritten, const std::string& failure);

}  // namespace wqj5
