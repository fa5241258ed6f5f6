// The main window on Qt Widgets, built from template 103, with the window's logic of MainWindow
// (the ports, the engine, discovery, the buttons). Closing it (Exit, Esc, the close box, the window
// menu) ends it at once, also during an operation, except while the device's flash is being
// changed: then Esc does nothing and the others ask first.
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
#include <map>
#include <memory>

#include "app/window/main_window.h"
#include "engine/firmware_set.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

class QtMainDialog : public QDialog, public MainWindow {
  Q_OBJECT

 public:
  // `images` is where Execute takes the firmware images from.
  QtMainDialog(platform::MidiTransport& service, int instanceNumber,
               const platform::Clock& clock = platform::Clock::Real(),
               FirmwareSource images = FirmwareSource(), QWidget* parent = nullptr);
  // Stops the worker and the dispatcher and waits for them before the ports go.
  ~QtMainDialog() override;

  // Creates the controls, the window menu and opens the ports, then runs the window modally
  // until it closes.
  int RunUntilClosed();
  // Creates the controls, the window menu and opens the ports (once), without showing the
  // window.
  void Create();

  // The window menu's About item: the About box, until it is closed.
  void ShowAbout();

  // What the wake-up calls on the window's thread, by name: a queued call that Qt itself
  // carries from the worker's thread.
  Q_INVOKABLE void DrainQueued() { DrainEvents(); }

  QMenu& systemMenu() { return systemMenu_; }
  QWidget* control(int id) const;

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

  // The control `id` as the widget the template made of it.
  template <typename Widget>
  Widget* controlAs(int id) const {
    return qobject_cast<Widget*>(control(id));
  }
  void OpenSystemMenu();
  // Move and Close, a separator, the About item and Save Report....
  void BuildSystemMenu();
  // A session logout is refused while the flash is being changed.
  void RefuseLogoutWhileChanging();

  QIcon appIcon_;
  std::map<int, QWidget*> controls_;
  QMenu systemMenu_;
  bool created_ = false;
};

}  // namespace wqj5
