// The application: numbers this copy among the running ones and runs the main window.
#pragma once

#include <functional>

#include "app/shared/instance_numbering.h"
#include "engine/firmware_set.h"
#include "platform/midi_transport.h"
#include "platform/named_marker.h"
#include "platform/trace_log.h"

namespace wqj5 {

class CVx7UpdatorDlg;

class CVx7UpdatorApp {
 public:
  // `prepare`, when given, sees the main window after it is built and before it runs.
  explicit CVx7UpdatorApp(platform::MidiTransport& service,
                          std::function<void(CVx7UpdatorDlg&)> prepare = {})
      : service_(service), prepare_(std::move(prepare)) {}

  // Claims the smallest free copy number and runs the main window until it closes, or refuses
  // a 21st copy. Returns false on every path: the program then ends.
  bool InitInstance();
  int instanceNumber() const { return instanceNumber_; }
  // `numbered` sees this copy's number once it is claimed, before the window is built.
  void SetNumberedHook(std::function<void(int)> numbered) { numbered_ = std::move(numbered); }
  // Whose copy numbers and unit locks this program claims: the demo keeps its own.
  void SetMarkerSpace(MarkerSpace space) { space_ = space; }
  // Where the window's Execute takes the firmware images from.
  void SetFirmwareSource(FirmwareSource images) { images_ = std::move(images); }
  // Where the window's operations trace their answers and events; null for none.
  void SetTrace(platform::TraceLog* trace) { trace_ = trace; }

 private:
  platform::MidiTransport& service_;
  std::function<void(CVx7UpdatorDlg&)> prepare_;
  std::function<void(int)> numbered_;
  FirmwareSource images_;
  platform::TraceLog* trace_ = nullptr;
  platform::NamedMarker instanceMutex_;
  MarkerSpace space_ = MarkerSpace::kUpdater;
  int instanceNumber_ = 0;
};

}  // namespace wqj5
