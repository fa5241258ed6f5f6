// The main window as a web page, with the window's logic of MainWindow: the page's script
// (app/web/page.js) draws the controls from template 103 and passes on the clicks, and this class
// shows on the page what the logic changes. It lives on the page's thread, which is the window's
// thread: the engine's workers reach it through the bridge, woken by a call queued to that thread.
//
// A box on the page is modal to the page (nothing else on it can be pressed until its OK) but
// does not hold up the page's thread, which a browser never lets wait.
#pragma once

#include <string>
#include <vector>

#include "app/window/main_window.h"

namespace wqj5 {

class PageWindow final : public MainWindow {
 public:
  // The unit's lock is named in `space`, as the native programs name it, and is shared by the
  // origin's tabs.
  PageWindow(platform::MidiTransport& service, FirmwareSource images, MarkerSpace space);
  ~PageWindow() override;
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // Fills the port lists by discovery and starts the dispatcher, once the page shows its
  // controls.
  void Open() { OpenPorts(); }
  // The name of the lock of the pair the lists select, which the page's script asks the browser
  // for before an operation is pressed through.
  std::string UnitLock() { return SelectedUnitLock(); }

  // A click on a control of the page, or a choice in one of its lists.
  void Click(int id);
  void Select(int id, int index);

 private:
  void WakeWindowThread() override;
  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowPortList(int id, const std::vector<std::string>& names) override;
  void ShowSelection(int id, int index) override;
  int SelectedIndex(int id) const override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  // The page cannot hold its thread for an answer: closing the tab during the flash span asks
  // through the browser's own question instead (beforeunload), and this one says no.
  bool AskStop(const std::string& question) override;
  void SetFlashBeingChanged(bool changing) override;

  static void DrainOnPageThread(void* window);

  int inSelection_ = -1;
  int outSelection_ = -1;
};

}  // namespace wqj5
