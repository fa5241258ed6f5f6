/*
 * Lays out the support report from parts that the caller has already gathered. Names from outside
 * are escaped as they are added, and the finished text then has the home folder replaced and is
 * escaped once more. The units, images and traces go in as the caller built them, so their fields
 * must be escaped earlier, as ReportUnitHead and ReportVersionLine do for a unit.
 */
#include "app/shared/records/support_report.h"

#include "app/shared/records/program_records.h"
#include "app/shared/text/text_escaping.h"

namespace wqj5 {
namespace {

void Section(std::string& out, const char* title) {
  out += "\n== ";
  out += title;
  out += " ==\n";
}

void Ports(std::string& out, const char* title, const std::vector<std::string>& names) {
  out += title;
  if (names.empty()) out += "  none\n";
  // Ports are numbered from 0, by their place in the list given.
  for (size_t i = 0; i < names.size(); ++i)
    out += "  " + std::to_string(i) + ": " + TerminalText(names[i]) + "\n";
}

}  // namespace

std::string SupportReport(const ReportParts& parts, const std::string& home) {
  std::string out = "WQJ-5 updater: report for support\n";
  out += "Written " + parts.written + " by " + parts.program + ".\n";
  Section(out, "Program");
  out += parts.program + "\n";
  Section(out, "System");
  out += parts.system + "\n";
  Section(out, "MIDI services");
  out += EachLineEscaped(parts.services);
  Section(out, "MIDI stack");
  out += parts.stack.empty() ? std::string("  not known here\n") : EachLineEscaped(parts.stack);
  Section(out, "Ports");
  Ports(out, "Input ports:\n", parts.inputs);
  Ports(out, "Output ports:\n", parts.outputs);
  Section(out, "Units");
  if (parts.units.empty()) out += "No unit found.\n";
  for (const std::string& unit : parts.units) {
    out += unit;
    // Keeps the next unit or heading from running on in the same line; an empty entry adds
    // nothing.
    if (!unit.empty() && unit.back() != '\n') out += "\n";
  }
  Section(out, "Firmware images");
  out += parts.images.empty() ? std::string("  not looked at by this program\n") : parts.images;
  Section(out, "History");
  if (!parts.historyPlace.empty()) out += "Kept in " + parts.historyPlace + ".\n";
  out += HistoryText(parts.history);
  Section(out, "Last traces");
  if (!parts.tracePlace.empty()) out += "Kept in " + parts.tracePlace + ".\n";
  if (parts.traces.empty()) out += "No trace is kept.\n";
  // Index of the first trace shown whole. With five traces it is 2, so 0 and 1 are only named and
  // 2 to 4 are printed; the comparison keeps the unsigned subtraction from wrapping when there are
  // fewer than three.
  const size_t first =
      parts.traces.size() > kReportTraces ? parts.traces.size() - kReportTraces : 0;
  for (size_t i = 0; i < first; ++i)
    out += "Older, not shown here: " + TerminalText(parts.traces[i].name) + "\n";
  for (size_t i = first; i < parts.traces.size(); ++i) {
    out += "\n--- " + TerminalText(parts.traces[i].name) + " ---\n";
    out += parts.traces[i].text;
    if (!parts.traces[i].text.empty() && parts.traces[i].text.back() != '\n') out += "\n";
  }
  out += "\n(end of the report)\n";
  // The home folder is replaced before this last escaping, since a path changed by escaping would
  // no longer match `home`.
  return TerminalText(HomeAsTilde(out, home), true);
}

std::string ReportUnitHead(int copy, const std::string& inName, const std::string& outName) {
  return "Unit " + std::to_string(copy) + ": input \"" + TerminalText(inName) + "\", output \"" +
         TerminalText(outName) + "\"\n";
}

// Indented to stand beneath the line from ReportUnitHead, and ended here, so the lines of a unit
// can simply be joined.
std::string ReportVersionLine(const VersionRow& row) {
  return "  " + TerminalText(row.component) + " " + TerminalText(row.device) + "\n";
}

}  // namespace wqj5
