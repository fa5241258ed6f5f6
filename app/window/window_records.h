// What a window keeps for support: each operation in the history and its trace in the ring (the
// recorder sits between the engine and the window's bridge), the versions its last version check
// read, and the report that Save Report... writes (the page: Download report).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shared/records/history_recorder.h"
#include "app/shared/records/program_records.h"
#include "engine/firmware_set.h"
#include "engine/operation_event.h"
#include "engine/update_controller.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {

// Between the engine's session and the window: every event goes to the recorder, when there is
// one, then on to `next`.
class RecordingObserver final : public OperationObserver {
 public:
  explicit RecordingObserver(OperationObserver& next) : next_(next) {}
  // Before the first operation.
  void SetRecorder(std::unique_ptr<HistoryRecorder> recorder) { recorder_ = std::move(recorder); }
  HistoryRecorder* recorder() { return recorder_.get(); }
  void OnEvent(const OperationEvent& event) override;
  // The rows of the last version report; empty before one.
  std::vector<VersionRow> lastVersions() const;

 private:
  OperationObserver& next_;
  std::unique_ptr<HistoryRecorder> recorder_;
  mutable std::mutex mutex_;
  std::vector<VersionRow> lastVersions_;
};

// The MAIN stamp of the images `images` would write; empty when they cannot be read.
std::string ImageMainStamp(const FirmwareSource& images);

// What a window's report holds beside the records: the services' description, the ports, and
// the unit this window talks to with the versions its last version check read.
// What a window's report says of the system's MIDI: its services and the stack beneath them,
// each asked for as the report is written.
struct MidiDescriptions {
  std::function<std::string()> services;
  std::function<std::string()> stack;
};

struct WindowReportInput {
  std::string services;
  std::string stack;
  std::vector<platform::MidiPort> inputs;
  std::vector<platform::MidiPort> outputs;
  int copy = 1;
  PortChoice unit;  // empty names: no unit found
  std::vector<VersionRow> versions;
  std::string images;  // FirmwareImagesReport's text; empty where they were not looked at
};
std::string WindowReport(ProgramRecords& records, const WindowReportInput& input);

// The name a saved report is offered under: "wqj5-report-20261220-084012.txt".
std::string SuggestedReportName();

}  // namespace wqj5
