// One unit's operations written into the history as they end, and each operation's trace kept in
// the ring of the last ones: an OperationObserver that sits beside whoever shows the operation.
// An update is written ahead too: once the flash is about to change, each step it begins is a
// record of the operation begun (on the disk before the step's first message is sent, since
// the engine reports on the thread that sends), so that an update cut by a crash, a kill or a
// power cut is still there, as interrupted at the last step written.
// An update refused because its image is older than the unit's MAIN is recorded too (the unit's
// versions were read for it); other refusals sent nothing and are not. An operation that began
// and never ended (stopped, or the program closed) is recorded as aborted when the recorder goes.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "app/shared/records/history.h"
#include "engine/firmware_set.h"
#include "engine/operation_event.h"
#include "platform/files/trace_ring.h"

namespace wqj5 {

// The name of an operation in the history: "update", "verify", "version_check".
const char* OperationName(OperationKind kind);
// The MAIN stamp of the image `images` write by `plan`; empty for none, or a blank stamp.
std::string ImageMainStamp(const FirmwareSet& images, UpdatePlan plan = kUpdatePlan);
// A version report's rows as one line: "BOOT 1.00, UPDATER 1.00, MAIN 1.30, DSP 1.02, CPLD 1.00".
std::string VersionsLine(const std::vector<VersionRow>& rows);

class HistoryRecorder final : public OperationObserver {
 public:
  // Records go to `history`, traces to `ring`; either may be null. `where` turns the ring's path
  // into the record's text (the home folder as "~").
  HistoryRecorder(History* history, platform::TraceRing* ring, std::string program, int unit,
                  std::string inPort, std::string outPort,
                  std::function<std::string(const std::string&)> where = {});
  ~HistoryRecorder() override;
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  void OnEvent(const OperationEvent& event) override;
  // The unit and its ports for the next operation (a window's may change between operations).
  void SetUnit(int unit, std::string inPort, std::string outPort);
  // The unit's stamps as read before the next operation, for its record.
  void SetVersionsBefore(std::string versions);
  // The MAIN stamp of the image the next update writes (or verify compares).
  void SetImage(std::string main);
  // An update the program refused before it asked the engine for it (the command line's rule on
  // older images): its record, with `text`.
  void RecordRefused(const std::string& text);
  // The last record's failure to be kept, or empty.
  std::string problem() const;

 private:
  void Record(const std::string& result, const std::string& text);
  // The record of the update begun, at the step it begins.
  void RecordBegun();
  HistoryRecord Current(const std::string& result, const std::string& text) const;
  void EndTrace();

  History* const history_;
  platform::TraceRing* const ring_;
  const std::function<std::string(const std::string&)> where_;
  HistoryRecord unit_;  // the fields every record of the unit shares
  mutable std::mutex mutex_;
  bool running_ = false;
  bool tracing_ = false;
  bool changing_ = false;  // the flash is being changed: each step begun is written ahead
  std::string id_;         // the operation's, shared by its records
  OperationKind kind_ = OperationKind::kUpdate;
  std::chrono::steady_clock::time_point start_;
  std::string when_;
  std::string step_;
  std::string trace_;
  std::string versionsBefore_;
  std::string image_;
  std::string problem_;
};

}  // namespace wqj5
