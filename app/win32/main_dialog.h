// The main window on Windows: dialog resource 103 run by the dialog manager (DialogBoxParamW),
// with the same behaviour as the Qt window: it owns the ports and the engine, runs discovery when
// it opens, starts the reply dispatcher, renders the engine's events on its controls and shows
// their boxes with MessageBoxW. Other threads reach it only through the event bridge, which
// posts a message to the window. Closing it ends it at once, except while the device's flash is
// being changed: then Esc does nothing, the others ask first, and the session cannot end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/instance_numbering.h"
#include "app/window/event_bridge.h"
#include "app/window/updater_window.h"
#include "app/window/window_discovery.h"
#include "engine/firmware_set.h"
#include "engine/update_session.h"
#include "platform/clock.h"
#include "platform/keep_awake.h"
#include "platform/midi_transport.h"

namespace wqj5 {

class Win32MainDialog final : public UpdaterWindow, private PortListControls {
 public:
  using BoxHandler = std::function<void(const std::string&, const std::string&, BoxIcon)>;
  using QuestionHandler = std::function<bool(const std::string& text)>;

  Win32MainDialog(platform::MidiTransport& service, int instanceNumber,
                  const platform::Clock& clock = platform::Clock::Real(),
                  FirmwareSource images = FirmwareSource());
  ~Win32MainDialog() override;
  Win32MainDialog(const Win32MainDialog&) = delete;
  Win32MainDialog& operator=(const Win32MainDialog&) = delete;

  void SetTrace(platform::TraceLog* trace);
  void LockUnitDuringOperations(MarkerSpace space = MarkerSpace::kUpdater);

  // Runs the window modally until it closes; the dialog's result (IDCANCEL), or -1 when it
  // could not be created.
  intptr_t DoModal();
  // Creates the window without running it: the caller's message loop passes each message to
  // PreTranslate, then to IsDialogMessage (tests). Closing it destroys it. Null on failure.
  void* Create();
  // What the window's own modal loop does with a message before the dialog manager sees it:
  // true when it is taken (Esc while the flash is being changed).
  bool PreTranslate(const void* msg) const;
  void* window() const { return window_; }

  // Where boxes and the stop question go instead of a modal box (tests).
  void SetBoxHandler(BoxHandler handler) { boxHandler_ = std::move(handler); }
  void SetQuestionHandler(QuestionHandler handler) { questionHandler_ = std::move(handler); }
  // Another window that sees every change of this one's controls and every box.
  void AddObserver(UpdaterWindow& observer) { observers_.push_back(&observer); }

  PortChoice SelectedPorts() const;
  bool FlashBeingChanged() const { return flashBeingChanged_; }
  bool OperationRunning() const { return session_.controller.WorkerRunning(); }

  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  void SetFlashBeingChanged(bool changing) override;

  // The dialog procedure's work, on the window's thread.
  intptr_t Handle(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  bool OnInitDialog();
  void FillPortList(int id, const std::vector<std::string>& names,
                    const std::vector<std::string>& keys) override;
  void SelectPort(int id, int index) override;
  void OnRescanDevice();
  void OnSysCommand(uint32_t commandId);
  void OnCancel();
  bool ConfirmStop();
  void OnDestroy();
  void OnPaint();

  void* window_ = nullptr;  // HWND
  void* icon_ = nullptr;    // HICON, 32 pixels
  void* smallIcon_ = nullptr;
  int instanceNumber_;
  EventBridge bridge_;
  UpdateSession session_;
  std::vector<std::string> inKeys_;
  std::vector<std::string> outKeys_;
  BoxHandler boxHandler_;
  QuestionHandler questionHandler_;
  std::vector<UpdaterWindow*> observers_;
  platform::KeepAwake awake_;
  bool flashBeingChanged_ = false;
  bool asking_ = false;
  bool destroyed_ = false;
  bool modal_ = false;
  void* hook_ = nullptr;  // HHOOK of the modal loop's message filter
};

}  // namespace wqj5
