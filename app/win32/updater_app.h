// The application on Windows: numbers this copy among the running ones and runs the main window
// on the dialog manager, as the Qt application does on Linux.
#pragma once

#include <functional>
#include <string>

#include "app/shared/instance_numbering.h"
#include "engine/firmware_set.h"
#include "platform/midi_transport.h"
#include "platform/named_marker.h"
#include "platform/trace_log.h"

namespace wqj5 {

class Win32MainDialog;

class Win32UpdaterApp {
 public:
  // `name` titles the box that refuses a 21st copy; `prepare`, when given, sees the main window
  // after it is built and before it runs.
  Win32UpdaterApp(platform::MidiTransport& service, std::string name,
                  std::function<void(Win32MainDialog&)> prepare = {})
      : service_(service), name_(std::move(name)), prepare_(std::move(prepare)) {}

  // Claims the smallest free copy number and runs the main window until it closes, or refuses
  // a 21st copy. Returns false on every path: the program then ends.
  bool InitInstance();
  int instanceNumber() const { return instanceNumber_; }
  // `numbered` sees this copy's number once it is claimed, before the window is built.
  void SetNumberedHook(std::function<void(int)> numbered) { numbered_ = std::move(numbered); }
  // Whose copy numbers and unit locks this program claims: the demo keeps its own.
  void SetMarkerSpace(MarkerSpace space) { space_ = space; }
  void SetFirmwareSource(FirmwareSource images) { images_ = std::move(images); }
  void SetTrace(platform::TraceLog* trace) { trace_ = trace; }

 private:
  platform::MidiTransport& service_;
  std::string name_;
  std::function<void(Win32MainDialog&)> prepare_;
  std::function<void(int)> numbered_;
  FirmwareSource images_;
  platform::TraceLog* trace_ = nullptr;
  platform::NamedMarker instanceMutex_;
  MarkerSpace space_ = MarkerSpace::kUpdater;
  int instanceNumber_ = 0;
};

}  // namespace wqj5
