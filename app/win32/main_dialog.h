// The main window on Windows: dialog resource 103 run by the dialog manager (DialogBoxParamW),
// with the window's logic of MainWindow (the ports, the engine, discovery, the buttons): it draws
// the engine's events on its controls and shows their boxes with MessageBoxW. Other threads reach
// it only through the event bridge, which posts a message to the window. Closing it ends it at
// once, except while the device's flash is being changed: then Esc does nothing, the others ask
// first, and the session cannot end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "engine/firmware_set.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

class Win32MainDialog final : public MainWindow {
 public:
  Win32MainDialog(platform::MidiTransport& service, int instanceNumber,
                  const platform::Clock& clock = platform::Clock::Real(),
                  FirmwareSource images = FirmwareSource());
  ~Win32MainDialog() override;
  Win32MainDialog(const Win32MainDialog&) = delete;
  Win32MainDialog& operator=(const Win32MainDialog&) = delete;

  // Runs the window modally until it closes; the dialog's result (IDCANCEL), or -1 when it
  // could not be created.
  intptr_t RunUntilClosed();
  // Creates the window without running it: the caller's message loop passes each message to
  // PreTranslate, then to IsDialogMessage (tests). Closing it destroys it. Null on failure.
  void* Create();
  // What the window's own modal loop does with a message before the dialog manager sees it:
  // true when it is taken (Esc while the flash is being changed).
  bool PreTranslate(const void* msg) const;
  void* window() const { return window_; }

  // The dialog procedure's work, on the window's thread.
  intptr_t Handle(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  // The showing calls and boxes of the window's logic.
  void WakeWindowThread() override;
  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowPortList(int id, const std::vector<std::string>& names) override;
  void ShowSelection(int id, int index) override;
  int SelectedIndex(int id) const override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  bool AskStop(const std::string& question) override;
  std::string AskReportFile(const std::string& suggested) override;
  void SetFlashBeingChanged(bool changing) override;

  bool OnInitDialog();
  void OnSysCommand(uint32_t commandId);
  void OnCancel();
  void OnDestroy();
  void OnPaint();

  void* window_ = nullptr;  // HWND
  void* icon_ = nullptr;    // HICON, 32 pixels
  void* smallIcon_ = nullptr;
  bool modal_ = false;
  void* hook_ = nullptr;  // HHOOK of the modal loop's message filter
};

}  // namespace wqj5
