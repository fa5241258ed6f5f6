// What the update engine needs of the main window. The Qt window, the demo and test fakes
// implement it. Every call is carried out before it returns; a message box returns only when
// the user has dismissed it.
#pragma once

#include <string>

#include "engine/operation_event.h"

namespace wqj5 {

// Control ids of the main window.
enum ControlId : int {
  IDC_EXECUTE = 1,
  IDC_EXIT = 2,
  IDC_IN_PORT_LIST = 1000,
  IDC_OUT_PORT_LIST = 1001,
  IDC_PROGRESS = 1002,
  IDC_STATUS = 1003,
  IDC_RESCAN = 1004,
  IDC_PICTURE = 1005,
  IDC_STAGE = 1006,
  IDC_VERSION_CHECK = 1007,
  IDC_DEVICE = 1008,
};

enum class BoxIcon { kError, kInformation, kExclamation };

class UpdaterWindow {
 public:
  virtual ~UpdaterWindow() = default;

  // The selected entry of a port list; -1 when nothing is selected.
  virtual int PortListSelection(int listId) = 0;
  // The port name that the list shows for its selected entry; empty when nothing is selected.
  virtual std::string PortListText(int listId) = 0;
  // The key of the port that discovery listed as the selected entry; empty when nothing is
  // selected.
  virtual std::string PortListKey(int listId) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void SetProgressRange(int lower, int upper) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // A modal box owned by the window, with one OK button.
  virtual void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) = 0;
  // Another updater (a window or wqj5) is talking to unit `unit`: the operation was refused and
  // nothing was sent. By default a box.
  virtual void ShowUnitInUse(int unit);
  // The device's flash is being changed: from the first erase until the update ends. While it
  // is, closing the window asks first and the system is kept from sleeping.
  virtual void SetFlashBeingChanged(bool changing) { (void)changing; }

  // Shows what an operation reports on the controls above: the stage and status lines, the
  // progress bar, the flash span, and the box or status text that ends the operation.
  virtual void Render(const OperationEvent& event);
};

}  // namespace wqj5
