// The updater's window as its controls, and how an operation's events are shown on them, the
// same on every toolkit. Every call is carried out before it returns; a message box returns only
// when the user has dismissed it.
#pragma once

#include <string>

#include "app/window/dialog_templates.h"
#include "engine/operation_event.h"

namespace wqj5 {

enum class BoxIcon { kError, kInformation, kExclamation };

// Asked when the window is closed while the device's flash is being changed; "No" is the
// default answer.
constexpr char kStopUpdateQuestion[] =
    "The firmware is being written to the device.\n\nIf you stop now, the device is left "
    "without working firmware until the update is run again.\n\nStop the update?";

// The window's controls, the one set of calls through which everything is drawn: the toolkit's
// window, the console that prints what the window shows, and test fakes implement them.
class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void SetProgressRange(int lower, int upper) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // A modal box owned by the window, with one OK button.
  virtual void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) = 0;
  // The device's flash is being changed: from the first erase until the update ends. While it
  // is, closing the window asks first and the system is kept from sleeping.
  virtual void SetFlashBeingChanged(bool changing) { (void)changing; }
};

// Shows an operation's events on a window's controls: the stage and status lines, the progress
// bar, the buttons an operation locks while it is busy, the flash span, and the box or status
// text that ends the operation. On the window's thread, in the order the events happened.
class WindowEventRenderer : public OperationObserver {
 public:
  explicit WindowEventRenderer(WindowControls& controls) : controls_(controls) {}
  void OnEvent(const OperationEvent& event) override;

 private:
  struct Renderer;
  WindowControls& controls_;
  bool updated_ = false;  // the operation busy last ended in a successful update
};

}  // namespace wqj5
