// The main window, built from template 103. It owns the two MIDI ports and the exchange state,
// runs discovery when it opens, starts the reply dispatcher, and hands the buttons to the
// update engine. Closing it (Exit, Esc, the close box, the window menu) ends it at once, also
// during an operation, except while the device's flash is being changed: then Esc does nothing
// and the others ask first.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>

#include "app/qt/qt_event_bridge.h"
#include "app/shared/instance_numbering.h"
#include "app/window/dx_timer.h"
#include "app/window/updater_window.h"
#include "app/window/window_discovery.h"
#include "engine/exchange_state.h"
#include "engine/firmware_set.h"
#include "engine/update_session.h"
#include "platform/clock.h"
#include "platform/keep_awake.h"
#include "platform/midi_transport.h"

namespace wqj5 {

// System commands.
constexpr uint32_t ABOUT_COMMAND = 0x0010;
constexpr uint32_t SC_MOVE_COMMAND = 0xF010;
constexpr uint32_t SC_CLOSE_COMMAND = 0xF060;

class CVx7UpdatorDlg : public QDialog, public UpdaterWindow, private PortListControls {
 public:
  using BoxHandler = std::function<void(const std::string&, const std::string&, BoxIcon)>;
  // Answers the question whether to stop an update: true for "Yes".
  using QuestionHandler = std::function<bool(const std::string& text)>;

  // `images` is where Execute takes the firmware images from.
  CVx7UpdatorDlg(platform::MidiTransport& service, int instanceNumber,
                 const platform::Clock& clock = platform::Clock::Real(),
                 FirmwareSource images = FirmwareSource(), QWidget* parent = nullptr);
  // Stops the worker and the dispatcher and waits for them before the ports go.
  ~CVx7UpdatorDlg() override;

  // Traces the operations' answers and events; null for none. Before the window runs.
  void SetTrace(platform::TraceLog* trace);
  // Each operation holds the lock of the unit this copy talks to (its copy number), and is
  // refused while another updater holds it.
  void LockUnitDuringOperations(MarkerSpace space = MarkerSpace::kUpdater);

  // Creates the controls and runs OnInitDialog, then runs the window modally until it closes.
  int DoModal();
  // Creates the controls and runs OnInitDialog (once), without showing the window.
  void Create();

  // Handlers.
  void OnExecute();
  void OnVersionCheck();
  void OnRescanDevice();
  void OnSysCommand(uint32_t commandId, intptr_t lParam);
  QIcon OnQueryDragIcon() const { return appIcon_; }

  // Where message boxes go instead of a modal box (the demo without a display, tests).
  void SetBoxHandler(BoxHandler handler) { boxHandler_ = std::move(handler); }
  void SetQuestionHandler(QuestionHandler handler) { questionHandler_ = std::move(handler); }
  // The lock against sleep while the flash is being changed; asked for on the system bus
  // unless a test gives the address of its own.
  platform::KeepAwake& keepAwake() { return *awake_; }
  void SetKeepAwakeBus(const std::string& address);
  // Another window that sees every change of this one's controls and every box, for printing.
  void AddObserver(UpdaterWindow& observer) { observers_.push_back(&observer); }

  QMenu& systemMenu() { return systemMenu_; }
  QWidget* control(int id) const;
  const ExchangeState& exchange() const { return session_.state; }
  bool OperationRunning() const { return session_.controller.WorkerRunning(); }

  // The ports the lists' selections name, as discovery listed them.
  PortChoice SelectedPorts() const;

  // The controls, on the window's thread.
  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  void SetFlashBeingChanged(bool changing) override;
  bool FlashBeingChanged() const { return flashBeingChanged_; }

  // Enter never closes the window; Esc, Exit and the close box end it at once, or, while the
  // flash is being changed, once the user has said so.
  void accept() override {}
  void reject() override;
  void done(int result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Alt+Space (Shift+F10, the Menu key) reaches the window menu whichever control has focus: a
  // button would take the Space for a press.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DoDataExchange();
  void OpenSystemMenu();
  bool OnInitDialog();
  void OnDestroy();
  void FillPortList(int id, const std::vector<std::string>& names,
                    const std::vector<std::string>& keys) override;
  void SelectPort(int id, int index) override;
  // True when the user confirms stopping the update that is changing the flash.
  bool ConfirmStop();
  // A session logout is refused while the flash is being changed.
  void RefuseLogoutWhileChanging();

  // Members in the order the window builds them.
  CDxMTimer timer_;
  QIcon appIcon_;
  QComboBox* inPortList_ = nullptr;
  QComboBox* outPortList_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* executeButton_ = nullptr;
  QLineEdit* statusEdit_ = nullptr;
  QPushButton* rescanButton_ = nullptr;
  QLabel* pictureStatic_ = nullptr;
  QLineEdit* stageEdit_ = nullptr;
  QPushButton* versionCheckButton_ = nullptr;
  QPlainTextEdit* deviceEdit_ = nullptr;

  int instanceNumber_;
  QtEventBridge bridge_;
  // The ports and the engine, reaching the window through the bridge; taken down first.
  UpdateSession session_;

  std::map<int, QWidget*> controls_;
  QMenu systemMenu_;
  BoxHandler boxHandler_;
  QuestionHandler questionHandler_;
  std::unique_ptr<platform::KeepAwake> awake_;
  bool flashBeingChanged_ = false;
  bool asking_ = false;
  std::vector<UpdaterWindow*> observers_;
  bool created_ = false;
  bool destroyed_ = false;
};

}  // namespace wqj5
