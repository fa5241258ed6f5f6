#include "app/qt/main_dialog.h"
#include "app/shared/units/instance_numbering.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QSessionManager>
#include <QStyle>
#include <QWindow>

#include "app/qt/about_dialog.h"
#include "app/qt/app_icon.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/message_box.h"
#include "app/shared/text/string_table.h"
#include "app/shared/units/discovery.h"
#include "app/window/minimized_icon.h"
#include "app/window/window_strings.h"

namespace wqj5 {

QtMainDialog::QtMainDialog(platform::MidiTransport& service, int instanceNumber,
                           const platform::Clock& clock, FirmwareSource images, QWidget* parent)
    : QDialog(parent),
      MainWindow(service, instanceNumber, clock, std::move(images), "wqj5-updater"),
      appIcon_(AppIcon()) {
  // A modal frame with a caption and a system menu; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  RefuseLogoutWhileChanging();
}

void QtMainDialog::RefuseLogoutWhileChanging() {
#if QT_CONFIG(sessionmanager)
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      if (FlashBeingChanged() && manager.allowsInteraction()) {
        manager.cancel();
        manager.release();
      }
    });
  }
#endif
}

QtMainDialog::~QtMainDialog() {
  // The session then waits for the worker and stops the dispatcher as it goes.
  if (created_) Shutdown();
}

QWidget* QtMainDialog::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void QtMainDialog::Create() {
  if (created_) return;
  created_ = true;
  controls_ = BuildDialog(*this, MainDialogTemplate()).byId;
  connect(controlAs<QPushButton>(IDC_EXECUTE), &QPushButton::clicked, this,
          [this] { OnExecute(); });
  connect(controlAs<QPushButton>(IDC_RESCAN), &QPushButton::clicked, this,
          [this] { OnRescanDevice(); });
  connect(controlAs<QPushButton>(IDC_VERSION_CHECK), &QPushButton::clicked, this,
          [this] { OnVersionCheck(); });
  connect(controlAs<QPushButton>(IDC_EXIT), &QPushButton::clicked, this, &QDialog::reject);
  for (const auto& [id, widget] : controls_) {
    widget->installEventFilter(this);
    // A right click anywhere, the device text too, opens the window menu.
    widget->setContextMenuPolicy(Qt::NoContextMenu);
  }
  BuildSystemMenu();
  setWindowIcon(appIcon_);
  OpenPorts();
  controlAs<QProgressBar>(IDC_PROGRESS)->setRange(0, 100);
  setWindowTitle(QString::fromStdString(InstanceName(instanceNumber())));
}

int QtMainDialog::RunUntilClosed() {
  Create();
  return exec();
}

void QtMainDialog::BuildSystemMenu() {
  systemMenu_.clear();
  systemMenu_.addAction("&Move", this, [this] {
    if (QWindow* window = windowHandle()) window->startSystemMove();
  });
  systemMenu_.addAction("&Close\tAlt+F4", this, &QDialog::reject);
  const std::string about = LoadWindowString(IDS_ABOUTBOX);
  if (!about.empty()) {
    systemMenu_.addSeparator();
    systemMenu_.addAction(QString::fromStdString(about), this, &QtMainDialog::ShowAbout);
  }
  systemMenu_.addAction(kSaveReportItem, this, [this] { OnSaveReport(); });
}

void QtMainDialog::ShowPortList(int id, const std::vector<std::string>& names) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  list->clear();
  for (const std::string& name : names) list->addItem(QString::fromUtf8(name));
  list->setCurrentIndex(-1);
}

void QtMainDialog::ShowSelection(int id, int index) {
  qobject_cast<QComboBox*>(control(id))->setCurrentIndex(index);
}

int QtMainDialog::SelectedIndex(int id) const {
  const auto* list = qobject_cast<const QComboBox*>(control(id));
  return list == nullptr ? -1 : list->currentIndex();
}

void QtMainDialog::ShowAbout() {
  QtAboutDialog about(appIcon_, this);
  about.RunUntilClosed();
}

std::string QtMainDialog::AskReportFile(const std::string& suggested) {
  const QString path = QFileDialog::getSaveFileName(
      this, "Save Report", QDir::home().filePath(QString::fromStdString(suggested)),
      "Text files (*.txt);;All files (*)");
  return path.toStdString();
}

void QtMainDialog::reject() {
  if (!MayClose()) return;
  QDialog::reject();
}

bool QtMainDialog::AskStop(const std::string& question) {
  // "No" is the default and Esc's answer.
  QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtMainDialog::done(int result) {
  if (created_) Shutdown();
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// The showing calls.

void QtMainDialog::WakeWindowThread() {
  // A queued call runs on the window's thread; it is dropped if the window has gone.
  QMetaObject::invokeMethod(this, "DrainQueued", Qt::QueuedConnection);
}

void QtMainDialog::EnableControl(int id, bool enable) {
  if (QWidget* w = control(id)) w->setEnabled(enable);
}

void QtMainDialog::SetControlText(int id, const std::string& text) {
  QWidget* w = control(id);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->setText(QString::fromStdString(text));
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
    multi->setPlainText(QString::fromStdString(text));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(QString::fromStdString(text));
  }
}

void QtMainDialog::SetProgressRange(int lower, int upper) {
  controlAs<QProgressBar>(IDC_PROGRESS)->setRange(lower, upper);
}

void QtMainDialog::SetProgressPosition(int position) {
  controlAs<QProgressBar>(IDC_PROGRESS)->setValue(position);
}

void QtMainDialog::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) {
  MakeMessageBox(text, title, icon, this)->exec();
}

// ---------------------------------------------------------------------------------------------
// Painting and the system menu.

void QtMainDialog::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
  const IconOrigin at = MinimizedIconOrigin(width(), height(), size, size);
  painter.drawPixmap(at.x, at.y, appIcon_.pixmap(size, size));
}

void QtMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  systemMenu_.exec(event->globalPos());
}

void QtMainDialog::OpenSystemMenu() { systemMenu_.exec(mapToGlobal(QPoint(0, 0))); }

namespace {
// The keys that open the window menu: Alt+Space, and, for where a window manager keeps Alt+Space
// for itself, Shift+F10 and the Menu key.
bool IsMenuKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  const auto modifiers = key->modifiers();
  return (key->key() == Qt::Key_Space && (modifiers & Qt::AltModifier) != 0) ||
         (key->key() == Qt::Key_F10 && (modifiers & Qt::ShiftModifier) != 0) ||
         key->key() == Qt::Key_Menu;
}
}  // namespace

bool QtMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (IsMenuKey(event)) {
    if (event->type() == QEvent::KeyPress) OpenSystemMenu();
    return true;  // neither the press nor the release reaches the control
  }
  return QDialog::eventFilter(watched, event);
}

void QtMainDialog::keyPressEvent(QKeyEvent* event) {
  if (IsMenuKey(event)) {
    OpenSystemMenu();
    return;
  }
  // While the flash is being changed, Esc does nothing.
  if (event->key() == Qt::Key_Escape && FlashBeingChanged()) return;
  // Enter presses the focused button, which takes the key itself; one that reaches the window
  // came from another control and presses nothing, so that no Enter meant for something else
  // starts writing firmware (a dialog's default button, here "Execute", would).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

}  // namespace wqj5
