#include "app/window/updater_window.h"

#include "app/shared/text/operation_words.h"
#include "app/window/window_strings.h"

namespace wqj5 {
namespace {

constexpr char kStageFormat[] = "%d/%d";
constexpr char kReportTitle[] = "Version Information";

// The controls an operation locks while it is busy, in the order they change. Version Check
// stays on during a version check: a second click meets the busy guard.
constexpr int kUpdateLocks[] = {IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST, IDC_EXECUTE, IDC_RESCAN,
                                IDC_VERSION_CHECK};
constexpr int kVersionCheckLocks[] = {IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST, IDC_EXECUTE, IDC_RESCAN};
// And those it releases when it is done: the port lists and Version Check stay off; after an
// update that succeeded, Execute stays off too.
constexpr int kReleased[] = {IDC_EXECUTE, IDC_RESCAN};
constexpr int kReleasedAfterUpdate[] = {IDC_RESCAN};

BoxIcon RefusalIcon(Refusal refusal) {
  // Stand-in images are no fault: the box says where real ones go.
  return refusal == Refusal::kStandInImages ? BoxIcon::kExclamation : BoxIcon::kError;
}

}  // namespace

struct WindowEventRenderer::Renderer {
  WindowControls& window;
  bool& updated;

  void ClearDisplay() const {
    window.SetControlText(IDC_STAGE, "");
    window.SetControlText(IDC_STATUS, "");
    window.SetControlText(IDC_WHOLE_PROGRESS, "");
    window.SetProgressPosition(0);
  }
  void operator()(const Busy& e) const {
    if (e.on) {
      updated = false;
      if (e.operation == OperationKind::kVersionCheck) {
        for (const int id : kVersionCheckLocks) window.EnableControl(id, false);
        ClearDisplay();
      } else {
        for (const int id : kUpdateLocks) window.EnableControl(id, false);
      }
      return;
    }
    if (updated) {
      for (const int id : kReleasedAfterUpdate) window.EnableControl(id, true);
    } else {
      for (const int id : kReleased) window.EnableControl(id, true);
    }
  }
  // The window's stage and status lines say where the operation is.
  void operator()(const PhaseBegun&) const {}
  void operator()(const StageShown& e) const {
    window.SetControlText(IDC_STAGE, FormatText(kStageFormat, e.stage, e.stages));
  }
  void operator()(const StatusShown& e) const { window.SetControlText(IDC_STATUS, StatusText(e)); }
  void operator()(const ProgressBegun& e) const { window.SetProgressRange(0, e.total); }
  void operator()(const ProgressMade& e) const { window.SetProgressPosition(e.done); }
  void operator()(const WholeProgress& e) const {
    const int percent = e.total > 0 ? e.done * 100 / e.total : 0;
    window.SetControlText(IDC_WHOLE_PROGRESS, std::to_string(percent) + "%");
  }
  void operator()(const FlashSpan& e) const { window.SetFlashBeingChanged(e.changing); }
  void operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kUpdated:
        updated = true;
        window.SetControlText(IDC_STATUS, EndText(e));
        break;
      case OperationEnded::Kind::kReported:
        window.ShowMessageBox(EndText(e), kReportTitle, BoxIcon::kInformation);
        break;
      case OperationEnded::Kind::kFailed:
        window.ShowMessageBox(EndText(e), LoadWindowString(IDS_ERROR_TITLE), BoxIcon::kError);
        if (ClearsDisplay(e)) ClearDisplay();
        break;
      case OperationEnded::Kind::kRefused:
        window.ShowMessageBox(EndText(e), LoadWindowString(IDS_ERROR_TITLE),
                              RefusalIcon(e.refusal));
        break;
      case OperationEnded::Kind::kVerified:
        // The window has no read-back of its own; the command line renders this.
        break;
    }
  }
};

void WindowEventRenderer::OnEvent(const OperationEvent& event) {
  std::visit(Renderer{controls_, updated_}, event);
}

}  // namespace wqj5
