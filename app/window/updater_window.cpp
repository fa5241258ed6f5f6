#include "app/window/updater_window.h"

#include "engine/string_table.h"

namespace wqj5 {
namespace {

constexpr char kStageFormat[] = "%d/%d";
constexpr char kReportTitle[] = "Version Information";

// The window's controls an operation locks and releases, in the order they change.
constexpr std::pair<unsigned, int> kLockedControls[] = {
    {ControlsEnabled::kPortLists, IDC_IN_PORT_LIST},
    {ControlsEnabled::kPortLists, IDC_OUT_PORT_LIST},
    {ControlsEnabled::kExecute, IDC_EXECUTE},
    {ControlsEnabled::kRescan, IDC_RESCAN},
    {ControlsEnabled::kVersionCheck, IDC_VERSION_CHECK},
};

BoxIcon RefusalIcon(OperationEnded::Refusal refusal) {
  // Stand-in images are no fault: the box says where real ones go.
  return refusal == OperationEnded::Refusal::kStandInImages ? BoxIcon::kExclamation
                                                            : BoxIcon::kError;
}

struct Renderer {
  UpdaterWindow& window;

  void ClearDisplay() const {
    window.SetControlText(IDC_STAGE, "");
    window.SetControlText(IDC_STATUS, "");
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
  void operator()(const ControlsEnabled& e) const {
    for (const auto& [control, id] : kLockedControls)
      if ((e.controls & control) != 0) window.EnableControl(id, e.enabled);
  }
  void operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kUpdated:
        window.SetControlText(IDC_STATUS, e.text);
        break;
      case OperationEnded::Kind::kReported:
        window.ShowMessageBox(e.text, kReportTitle, BoxIcon::kInformation);
        break;
      case OperationEnded::Kind::kFailed:
        window.ShowMessageBox(e.text, LoadString(IDS_ERROR_TITLE), BoxIcon::kError);
        if (e.clearDisplay) ClearDisplay();
        break;
      case OperationEnded::Kind::kRefused:
        window.ShowMessageBox(e.text, LoadString(IDS_ERROR_TITLE), RefusalIcon(e.refusal));
        break;
      case OperationEnded::Kind::kVerified:
        // The window has no read-back of its own; the command line renders this.
        break;
    }
  }
};

}  // namespace

void UpdaterWindow::Render(const OperationEvent& event) { std::visit(Renderer{*this}, event); }

}  // namespace wqj5
