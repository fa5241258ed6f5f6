/*
 * Turns each operation event into calls on the window's virtual methods: Render visits the event,
 * and the Renderer overload for its type sets a text, moves the progress bar, marks the flash span
 * or opens a box. Renderer keeps nothing but a reference to the window, so what is shown follows
 * from the events and their order.
 */
#include "engine/updater_window.h"

#include "engine/string_table.h"

namespace wqj5 {
namespace {

// Stages arrive counted from 1: the first of three shows as 1/3.
constexpr char kStageFormat[] = "%d/%d";
constexpr char kUnitInUseFormat[] =
    "The WQJ-5 of copy %d is in use by another updater (a window or wqj5).\n\nWait until it has "
    "finished, then try again. Nothing was sent to the device.";
constexpr char kReportTitle[] = "Version Information";

struct Renderer {
  UpdaterWindow& window;

  void ClearDisplay() const {
    window.SetControlText(IDC_STAGE, "");
    window.SetControlText(IDC_STATUS, "");
    // Only the position goes back; the range stays as the last ProgressRangeSet left it.
    window.SetProgressPosition(0);
  }
  void operator()(const StageShown& e) const {
    window.SetControlText(IDC_STAGE, FormatText(kStageFormat, e.stage, e.stages));
  }
  void operator()(const StatusShown& e) const { window.SetControlText(IDC_STATUS, e.text); }
  void operator()(const ProgressRangeSet& e) const { window.SetProgressRange(e.lower, e.upper); }
  void operator()(const ProgressShown& e) const { window.SetProgressPosition(e.position); }
  void operator()(const DisplayCleared&) const { ClearDisplay(); }
  void operator()(const FlashSpan& e) const { window.SetFlashBeingChanged(e.changing); }
  void operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kUpdated:
        window.SetControlText(IDC_STATUS, LoadString(IDS_UPDATE_COMPLETED));
        break;
      case OperationEnded::Kind::kReported:
        window.ShowMessageBox(e.text, kReportTitle, BoxIcon::kInformation);
        break;
      case OperationEnded::Kind::kFailed:
        window.ShowMessageBox(LoadString(e.stringId), LoadString(IDS_ERROR_TITLE), BoxIcon::kError);
        // Cleared after the box is dismissed, so the stage and status of the failure stay visible
        // behind it.
        if (e.clearDisplay) ClearDisplay();
        break;
      case OperationEnded::Kind::kVerified:
        // The window has no read-back of its own; the command line renders this.
        break;
    }
  }
};

}  // namespace

// A new event type needs its own overload in Renderer, or this does not compile.
void UpdaterWindow::Render(const OperationEvent& event) { std::visit(Renderer{*this}, event); }

void UpdaterWindow::ShowUnitInUse(int unit) {
  ShowMessageBox(FormatText(kUnitInUseFormat, unit), LoadString(IDS_ERROR_TITLE), BoxIcon::kError);
}

}  // namespace wqj5
