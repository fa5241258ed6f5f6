/*
 * Builds the About box from its template once, fills in its icon and title, and runs it modally.
 */
#include "app/qt/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/qt/dialog_builder.h"
#include "app/shared/units/discovery.h"

namespace wqj5 {

QtAboutDialog::QtAboutDialog(const QIcon& icon, QWidget* parent) : QDialog(parent), icon_(icon) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void QtAboutDialog::Create() {
  // A repeat call, such as RunUntilClosed after Create, must stop here, or a second set of child
  // controls would be built over the first.
  if (created_) return;
  created_ = true;
  const DialogTemplate& tmpl = AboutDialogTemplate();
  const BuiltDialog built = BuildDialog(*this, tmpl);
  controls_ = built.byId;
  // The length goes with the pointer, so the caption need not be null-terminated.
  setWindowTitle(
      QString::fromUtf8(tmpl.caption.data(), static_cast<qsizetype>(tmpl.caption.size())));
  // The icon control (the first, without an id) shows icon 128.
  if (auto* iconLabel = qobject_cast<QLabel*>(built.inOrder.front()))
    iconLabel->setPixmap(icon_.pixmap(32, 32));
  if (auto* ok = qobject_cast<QPushButton*>(controls_.at(IDC_ABOUT_OK)))
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The plain title, whatever the copy's number.
  titleEdit_ = qobject_cast<QLineEdit*>(controls_.at(IDC_ABOUT_TITLE));
  titleEdit_->setText(QString::fromStdString(InstanceName(1)));
}

// Gives QDialog::Accepted after OK, and Rejected after Esc or the close box.
int QtAboutDialog::RunUntilClosed() {
  Create();
  return exec();
}

}  // namespace wqj5
