// The application of a window program, on any toolkit: it numbers this copy among the running
// ones and runs the main window of type `Dialog` (a MainWindow) until it closes, or refuses a
// 21st copy with the toolkit's box.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/shared/firmware_folder.h"
#include "app/shared/records/program_records.h"
#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/unit_by_identity.h"
#include "engine/firmware_set.h"
#include "platform/files/trace_log.h"
#include "platform/markers/named_marker.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

template <typename Dialog>
class WindowApplication {
 public:
  // Shows the refusal of a 21st copy, titled with the program's name, with the exclamation
  // icon and one OK button.
  using Refuse = std::function<void(const std::string& text)>;

  // `prepare`, when given, sees the main window after it is built and before it runs.
  WindowApplication(platform::MidiTransport& service, Refuse refuse,
                    std::function<void(Dialog&)> prepare)
      : service_(service), refuse_(std::move(refuse)), prepare_(std::move(prepare)) {}

  // Claims the smallest free copy number and runs the main window until it closes, or refuses
  // a 21st copy; the program then ends.
  void Run() {
    instanceNumber_ = ClaimInstanceNumber(copyMarker_, space_);
    if (instanceNumber_ == 0) {
      refuse_(RefusalText());
      return;
    }
    if (numbered_) numbered_(instanceNumber_);
    Dialog dialog(service_, instanceNumber_, platform::Clock::Real(), images_);
    dialog.SetTrace(trace_);
    dialog.LockUnitDuringOperations(space_);
    if (byIdentity_ != nullptr) dialog.AskUnknownNames(*byIdentity_);
    if (records_ != nullptr) dialog.KeepRecords(*records_, midi_);
    if (imagesChoice_) dialog.DescribeImages(*imagesChoice_);
    if (prepare_) prepare_(dialog);
    dialog.RunUntilClosed();
  }
  int instanceNumber() const { return instanceNumber_; }
  // `numbered` sees this copy's number once it is claimed, before the window is built.
  void SetNumberedHook(std::function<void(int)> numbered) { numbered_ = std::move(numbered); }
  // Whose copy numbers and unit locks this program claims: the demo keeps its own.
  void SetMarkerSpace(MarkerSpace space) { space_ = space; }
  // Where the window's Execute takes the firmware images from, and, for the report, the folders
  // they were looked for in.
  void SetFirmwareSource(FirmwareSource images, std::optional<FirmwareFolder> choice = {}) {
    images_ = std::move(images);
    imagesChoice_ = std::move(choice);
  }
  // Where the window's operations trace their answers and events; null for none.
  void SetTrace(platform::TraceLog* trace) { trace_ = trace; }
  // Where the window keeps its operations and finds what its report holds; `midi` describes
  // the MIDI services and stack. `records` outlives the application.
  void KeepRecords(ProgramRecords& records, MidiDescriptions midi) {
    records_ = &records;
    midi_ = std::move(midi);
  }
  // The service is `byIdentity`, whose ports under other names the window asks who they are.
  void AskUnknownNamesWith(UnitByIdentity& byIdentity) { byIdentity_ = &byIdentity; }

 private:
  platform::MidiTransport& service_;
  const Refuse refuse_;
  const std::function<void(Dialog&)> prepare_;
  std::function<void(int)> numbered_;
  FirmwareSource images_;
  std::optional<FirmwareFolder> imagesChoice_;
  platform::TraceLog* trace_ = nullptr;
  UnitByIdentity* byIdentity_ = nullptr;
  ProgramRecords* records_ = nullptr;
  MidiDescriptions midi_;
  platform::NamedMarker copyMarker_;
  MarkerSpace space_ = MarkerSpace::kUpdater;
  int instanceNumber_ = 0;
};

}  // namespace wqj5
