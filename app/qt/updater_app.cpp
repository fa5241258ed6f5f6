#include "app/qt/updater_app.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/qt/main_dialog.h"
#include "app/shared/instance_numbering.h"

namespace wqj5 {

bool CVx7UpdatorApp::InitInstance() {
  instanceNumber_ = ClaimInstanceNumber(instanceMutex_, space_);
  if (instanceNumber_ == 0) {
    // Titled with the program's name, with the exclamation icon and one OK button.
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(RefusalText()), QMessageBox::Ok);
    box.exec();
    return false;
  }
  if (numbered_) numbered_(instanceNumber_);
  CVx7UpdatorDlg dialog(service_, instanceNumber_, platform::Clock::Real(), images_);
  dialog.SetTrace(trace_);
  dialog.LockUnitDuringOperations(space_);
  if (prepare_) prepare_(dialog);
  dialog.DoModal();
  return false;
}

}  // namespace wqj5
