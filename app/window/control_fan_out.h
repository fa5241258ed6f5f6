// Every change of a window's controls, from the operations' events and from discovery: drawn on
// the toolkit's controls, then passed on to the controls that observe them (the demo's printing
// window). A box goes to the box handler where one is set (the demo without a display, tests),
// else to the toolkit; the flash span also goes to the window's guard of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/window/flash_span_guard.h"
#include "app/window/updater_window.h"

namespace wqj5 {

class ControlFanOut final : public WindowControls {
 public:
  using BoxHandler = std::function<void(const std::string&, const std::string&, BoxIcon)>;

  // `drawn` and `span` outlive the fan-out.
  ControlFanOut(WindowControls& drawn, FlashSpanGuard& span) : drawn_(drawn), span_(span) {}

  void AddObserver(WindowControls& observer) { observers_.push_back(&observer); }
  void SetBoxHandler(BoxHandler handler) { boxHandler_ = std::move(handler); }

  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  void SetFlashBeingChanged(bool changing) override;

 private:
  WindowControls& drawn_;
  FlashSpanGuard& span_;
  std::vector<WindowControls*> observers_;
  BoxHandler boxHandler_;
};

}  // namespace wqj5
