/*
 * Supplies the shared window application with a Qt warning box for its texts and passes `prepare`
 * on to it.
 */
#include "app/qt/updater_app.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace wqj5 {

QtUpdaterApp::QtUpdaterApp(platform::MidiTransport& service,
                           std::function<void(QtMainDialog&)> prepare)
    : WindowApplication(
          service,
          [](const std::string& text) {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                            QString::fromStdString(text), QMessageBox::Ok);
            // Blocks until the user has dismissed the box.
            box.exec();
          },
          std::move(prepare)) {}

}  // namespace wqj5
