// Text from outside (a port's name, the service's words, a stamp) never breaks or starts a line
// of what the programs show: `wqj5 list`, `wqj5 history`, the report and the window's report.
#include <gtest/gtest.h>

#include <memory>

#include "app/cli/cli_reports.h"
#include "app/shared/records/history.h"
#include "app/shared/records/program_records.h"
#include "app/shared/records/support_report.h"
#include "app/window/window_records.h"
#include "memory_history_store.h"

namespace wqj5 {
namespace {

// A forged record's head, as an outside name might carry it after a control character.
constexpr char kForged[] = "2026-12-20T09:00:00Z  update  unit 1  updated  40.0 s";

void ExpectNoForgedLine(const std::string& shown) {
  EXPECT_EQ(shown.find('\r'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
  for (size_t at = 0; at < shown.size();) {
    const size_t end = std::min(shown.find('\n', at), shown.size());
    const std::string line = shown.substr(at, end - at);
    EXPECT_NE(line.rfind(kForged, 0), 0U) << "a line starts with the forged head: " << shown;
    EXPECT_NE(line.rfind('\t', 0), 0U) << shown;
    at = end + 1;
  }
}

TEST(OutsideText, NamesWithControlsForgeNoLine) {
  const std::string names[] = {
      std::string("x\n") + kForged,
      std::string("x\r") + kForged,
      std::string("x\r\n") + kForged,
      std::string("x\n\t") + kForged,
      std::string("x\x1B[2K\x1B[1G") + kForged,
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::vector<platform::MidiPort> ports = {{name, "k1"}, {"WQJ-5 " + name, "k2"}};
    UnitSearch search;
    search.units.push_back({1, 1, 1, "WQJ-5 " + name, "WQJ-5 " + name, true});
    search.problems.push_back("copy 2: " + name);
    {
      SCOPED_TRACE("list");
      ExpectNoForgedLine(ListReport("  JACK: a server is running\n", ports, ports, search));
    }

    HistoryRecord record;
    record.when = "2026-12-20T08:40:12Z";
    record.program = "wqj5 test";
    record.operation = "update";
    record.unit = 1;
    record.inPort = name;
    record.outPort = name;
    record.versions = "MAIN " + name;
    record.image = name;
    record.result = "failed";
    record.step = "write";
    record.text = "Time out error(4)\nthe service said: " + name;
    record.trace = "~/" + name;
    HistoryRead history;
    history.records.push_back(record);
    {
      SCOPED_TRACE("history");
      ExpectNoForgedLine(HistoryText(history));
    }

    ReportParts parts;
    parts.services = "  JACK: a server is running\n";
    parts.inputs = {name};
    parts.outputs = {name};
    parts.units = {ReportUnitHead(1, name, name) + ReportVersionLine({"MAIN", name, ""})};
    parts.history = history;
    parts.traces = {{name, "one line\n"}};
    {
      SCOPED_TRACE("report");
      ExpectNoForgedLine(SupportReport(parts, "/home/owner"));
    }

    ProgramRecords records(std::make_unique<MemoryStore>(), "", "wqj5-updater test", "");
    ASSERT_TRUE(records.history()->Add(record));
    WindowReportInput input;
    input.services = parts.services;
    input.inputs = ports;
    input.outputs = ports;
    input.unit = {"k1", name, "k1", name};
    input.versions = {{"MAIN", name, ""}};
    SCOPED_TRACE("the window's report");
    ExpectNoForgedLine(WindowReport(records, input));
  }
}

}  // namespace
}  // namespace wqj5
