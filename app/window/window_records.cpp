/*
 * Passes each event through the recorder to the window and builds the support report from what was
 * kept. The rows of the last version report are guarded by a mutex, so lastVersions may be called
 * on one thread while events arrive on another.
 */
#include "app/window/window_records.h"

#include <chrono>

#include "app/shared/firmware_folder.h"
#include "app/shared/records/support_report.h"
#include "platform/process/system_description.h"
#include "platform/threads/utc_time.h"

namespace wqj5 {

void RecordingObserver::OnEvent(const OperationEvent& event) {
  // Other endings leave the stored rows alone, so a failed check does not erase the versions read
  // before it.
  if (const auto* ended = std::get_if<OperationEnded>(&event);
      ended != nullptr && ended->kind == OperationEnded::Kind::kReported) {
    // The lock ends with this block, before the observers are called, so one of them may call
    // lastVersions without a deadlock.
    std::lock_guard lock(mutex_);
    lastVersions_ = ended->versions;
  }
  if (recorder_) recorder_->OnEvent(event);
  next_.OnEvent(event);
}

std::vector<VersionRow> RecordingObserver::lastVersions() const {
  std::lock_guard lock(mutex_);
  return lastVersions_;
}

std::string ImageMainStamp(const FirmwareSource& images) {
  const auto set = images.Load(kUpdatePlan);
  if (!set) return {};
  return ImageMainStamp(*set.value());
}

std::string WindowReport(ProgramRecords& records, const WindowReportInput& input) {
  ReportParts parts;
  parts.written = platform::UtcText(std::chrono::system_clock::now());
  parts.program = records.program();
  parts.system = platform::DescribeSystem();
  parts.services = input.services;
  parts.stack = input.stack;
  for (const auto& port : input.inputs) parts.inputs.push_back(port.name);
  for (const auto& port : input.outputs) parts.outputs.push_back(port.name);
  // One known port name is enough for a unit section; with both empty the report has none.
  if (!input.unit.inName.empty() || !input.unit.outName.empty()) {
    std::string unit = ReportUnitHead(input.copy, input.unit.inName, input.unit.outName);
    if (input.versions.empty())
      unit += "  versions not read by this window (Version Check reads them)\n";
    // With no rows this loop adds nothing, and the note above stands in their place.
    for (const VersionRow& row : input.versions) unit += ReportVersionLine(row);
    parts.units.push_back(unit);
  }
  parts.images = input.images;
  if (records.history() != nullptr) {
    parts.history = records.history()->Read();
    parts.historyPlace = records.historyPlace();
  }
  // Without a trace folder the traces come from the ring in memory; with one they are read back
  // from its files.
  if (records.traceFolder().empty()) {
    parts.traces = records.ring().Kept();
    parts.tracePlace = "memory, while the program runs";
  } else {
    parts.traces = platform::TraceRing::ReadFolder(records.traceFolder());
    parts.tracePlace = records.WithoutHome(records.traceFolder());
  }
  return SupportReport(parts, records.home());
}

std::string SuggestedReportName() {
  // This reads the clock separately from the report's own written time, so the two can differ
  // slightly; both are UTC.
  return "wqj5-report-" + platform::UtcFileStamp(std::chrono::system_clock::now()) + ".txt";
}

}  // namespace wqj5
