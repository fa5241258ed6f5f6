/*
 * Turns ports, found units and version rows into the text or the JSON lines of a report, and
 * returns them as strings for the caller to print. The two forms have functions of their own,
 * except for the line before an update, where a flag chooses. Names and messages that come from
 * outside are escaped for a terminal in the text form and handed unescaped to the JSON writer in
 * the other. The functions keep no state, so a list can be printed in parts, in the order that
 * ListReport joins them.
 */
#include "app/cli/cli_reports.h"

#include <algorithm>

#include "app/cli/cli_failure.h"
#include "app/shared/text/json_writer.h"
#include "app/shared/text/system_words.h"
#include "app/shared/text/text_escaping.h"
#include "app/shared/units/discovery.h"

namespace wqj5 {
namespace {

// After "copy 3: 2 input ports and 1 output port".
constexpr char kNotOneUnit[] = ": not one unit; connect its units one at a time";

// The number before each name is its position in the list, counted from 0.
void AppendPorts(std::string& out, const char* title,
                 const std::vector<platform::MidiPort>& ports) {
  out += title;
  if (ports.empty()) out += "  none\n";
  // A name cut for the list is followed by the whole name, which tells ports apart that the
  // cut names do not, and which --ports takes.
  for (size_t i = 0; i < ports.size(); ++i) {
    out += "  " + std::to_string(i) + ": " + TerminalText(ports[i].name);
    if (!ports[i].wholeName.empty())
      out += "  (whole name \"" + TerminalText(ports[i].wholeName) + "\")";
    out += "\n";
  }
}

}  // namespace

std::string VersionsText(const std::string& report) {
  std::string out;
  size_t start = 0;
  // With <=, the text after the last break counts as a line even when it is empty: "A\nB" gives
  // "A\nB\n", "A\n" gives "A\n\n", and an empty report gives one empty line.
  while (start <= report.size()) {
    const size_t end = std::min(report.find('\n', start), report.size());
    // The tabs that lay the columns out stay.
    std::string line = report.substr(start, end - start);
    std::string shown;
    // Goes byte by byte so that a tab can pass while each other byte is given to Printable.
    for (const char ch : line)
      shown += ch == '\t' ? std::string("\t") : Printable(std::string(1, ch));
    out += shown + "\n";
    start = end + 1;
  }
  return out;
}

// Answers false only when a MAIN row reads "Erased". Rows without MAIN, or no rows, count as
// complete, so a caller must know that the read succeeded. The word has to match the one the rows
// are filled with.
bool MainComplete(const std::vector<VersionRow>& rows) {
  return std::none_of(rows.begin(), rows.end(), [](const VersionRow& r) {
    return r.component == "MAIN" && r.device == "Erased";
  });
}

std::string VersionsJson(int unit, const std::vector<VersionRow>& rows) {
  std::vector<std::string> components;
  components.reserve(rows.size());
  for (const VersionRow& r : rows)
    components.push_back(JsonObject()
                             .Text("name", r.component)
                             .Text("device", r.device)
                             .TextOrNull("offered", r.offered)
                             .str());
  return JsonObject()
      .Number("unit", unit)
      .Raw("components", JsonArray(components))
      .Raw("main_complete", MainComplete(rows) ? "true" : "false")
      .Line();
}

// The JSON form has all three keys whatever happened. The text form shows either the versions or
// the failure, and a failure that is not empty hides the versions.
std::string UnitVersionsLine(bool json, int unit, const std::string& mainBefore,
                             const std::string& mainWritten, const std::string& failure) {
  if (json)
    return JsonObject()
        .Number("unit", unit)
        .Text("event", "versions")
        .TextOrNull("main_before", mainBefore)
        .TextOrNull("main_written", mainWritten)
        .TextOrNull("failure", failure)
        .Line();
  if (failure.empty())
    return "unit " + std::to_string(unit) + ": MAIN " + Printable(mainBefore) + ", to be written " +
           Printable(mainWritten) + "\n";
  return "unit " + std::to_string(unit) + ": the versions could not be read (" +
         TerminalText(failure) + ")\n";
}

std::string UnitMainLine(int copy, const std::string& text) {
  return "  unit " + std::to_string(copy) + ": " + TerminalText(text) + "\n";
}

std::string ListPortsText(const std::string& services,
                          const std::vector<platform::MidiPort>& inputs,
                          const std::vector<platform::MidiPort>& outputs) {
  std::string out = "MIDI services:\n" + services;
  AppendPorts(out, "Input ports:\n", inputs);
  AppendPorts(out, "Output ports:\n", outputs);
  return out + "Units:\n";
}

std::string ListUnitLine(const FoundUnit& u) {
  // The note is for units found by asking. One found by its port names gets none, even when it is
  // in use; the JSON line gives in_use for both.
  const char* how = !u.byIdentity ? ""
                    : u.inUse     ? " (other names; in use by another updater, not asked)"
                                  : " (other names; it answered as a WQJ-5)";
  return "  unit " + std::to_string(u.copy) + ": input " + std::to_string(u.inIndex) + " (" +
         TerminalText(u.inName) + "), output " + std::to_string(u.outIndex) + " (" +
         TerminalText(u.outName) + ")" + how + "\n";
}

std::string ListUnitsEnd(const std::vector<platform::MidiPort>& inputs,
                         const std::vector<platform::MidiPort>& outputs, const UnitSearch& search) {
  std::string out;
  // A copy whose ports do not make one unit is still something found, so "none found" needs both
  // lists empty.
  if (search.units.empty() && search.problems.empty()) out += "  none found\n";
  for (const std::string& problem : search.problems)
    out += "  " + TerminalText(problem) + kNotOneUnit + "\n";
  // Units under other names: where their names come from.
  if (std::any_of(search.units.begin(), search.units.end(),
                  [](const FoundUnit& u) { return u.byIdentity; }))
    out += InSystemWords("  @OTHER_NAMES@\n");
  // The hint about ports under other names is for a search that came up with nothing at all.
  if (!search.units.empty() || !search.problems.empty()) return out;
  // No unit under the device's names: ports that carry its model's name may be one.
  std::string marked;
  // Collects into `marked` first, so that the heading is written only when some port matches. The
  // index is the one the port has in the full list above, so the two can be compared.
  const auto mark = [&marked](const char* kind, const std::vector<platform::MidiPort>& ports) {
    for (size_t i = 0; i < ports.size(); ++i)
      if (CarriesModelName(ports[i].name))
        marked += "  " + std::string(kind) + " " + std::to_string(i) + ": " +
                  TerminalText(ports[i].name) + "\n";
  };
  mark("input", inputs);
  mark("output", outputs);
  if (marked.empty()) return out;
  out += "Ports that carry \"WQJ-5\" under other names, none of which answered as a WQJ-5:\n" +
         marked + InSystemWords("  @OTHER_NAMES@\n") +
         "  To use a unit under these names, give them to --ports, for example:\n"
         "  wqj5 versions --ports \"INPUT NAME\" \"OUTPUT NAME\"\n";
  return out;
}

std::string ListServicesJson(const std::string& services,
                             const std::vector<platform::MidiPort>& inputs,
                             const std::vector<platform::MidiPort>& outputs) {
  std::string out;
  // Each line of `services` is "  NAME: STATE".
  size_t start = 0;
  // With < here, a break at the end of `services` makes no further line, unlike in VersionsText.
  while (start < services.size()) {
    const size_t end = std::min(services.find('\n', start), services.size());
    std::string line = services.substr(start, end - start);
    start = end + 1;
    // For a line of spaces only, the search gives npos and erase then clears the whole line, which
    // the next check skips.
    line.erase(0, line.find_first_not_of(' '));
    if (line.empty()) continue;
    // The first ": " splits the line, so the state may hold more of them. "  MIDI: ready" becomes
    // "MIDI: ready" with the colon at 4; the name is "MIDI" and the state starts at 6. Without ":
    // ", the whole line is the name and the state is empty.
    const size_t colon = line.find(": ");
    out += JsonObject()
               .Text("event", "service")
               .Text("name", line.substr(0, colon))
               .Text("state", colon == std::string::npos ? "" : line.substr(colon + 2))
               .Line();
  }
  const auto ports = [&out](const char* direction, const std::vector<platform::MidiPort>& list) {
    for (size_t i = 0; i < list.size(); ++i)
      out += JsonObject()
                 .Text("event", "port")
                 .Text("direction", direction)
                 .Number("index", static_cast<long long>(i))
                 .Text("name", list[i].name)
                 .TextOrNull("whole_name", list[i].wholeName)
                 .Line();
  };
  ports("input", inputs);
  ports("output", outputs);
  return out;
}

std::string ListUnitJson(const FoundUnit& u) {
  return JsonObject()
      .Text("event", "unit")
      .Number("unit", u.copy)
      .Number("input", u.inIndex)
      .Text("input_name", u.inName)
      .Number("output", u.outIndex)
      .Text("output_name", u.outName)
      .Text("found_by", u.byIdentity ? "identity" : "names")
      .Bool("in_use", u.inUse)
      .Line();
}

// Adds the same ending as the text list, so both forms give the same advice.
std::string ListProblemsJson(const UnitSearch& search) {
  std::string out;
  for (const std::string& problem : search.problems)
    out += JsonObject().Text("event", "problem").Text("text", problem + kNotOneUnit).Line();
  return out;
}

std::string UnitMainJson(const UnitMain& main) {
  return JsonObject()
      .Text("event", "main")
      .Number("unit", main.copy)
      .Text("state", main.state)
      .TextOrNull("main", main.main)
      .Text("text", main.text)
      .Line();
}

// The rows are built with str(), not Line(), because they go inside the summary's array and a line
// break there would split the one line. With no units the array is empty.
std::string ListSummaryJson(const std::vector<UnitMain>& units, int exit) {
  std::vector<std::string> rows;
  rows.reserve(units.size());
  for (const UnitMain& u : units)
    rows.push_back(JsonObject()
                       .Number("unit", u.copy)
                       .Text("state", u.state)
                       .TextOrNull("main", u.main)
                       .str());
  return SummaryJsonLine(rows, exit);
}

// Joins the parts in one go. It has neither the units' MAIN lines nor the notice that ports are
// being asked, which belong to a list printed step by step.
std::string ListReport(const std::string& services, const std::vector<platform::MidiPort>& inputs,
                       const std::vector<platform::MidiPort>& outputs, const UnitSearch& search) {
  std::string out = ListPortsText(services, inputs, outputs);
  for (const FoundUnit& u : search.units) out += ListUnitLine(u);
  return out + ListUnitsEnd(inputs, outputs, search);
}

}  // namespace wqj5
