// wqj5-screenshot <folder>: renders the main window (with the demo device found), the version
// report, the box about missing firmware images and the About box to PNG files, for looking at
// the layout.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <string>
#include <vector>

#include "app/qt/about_dialog.h"
#include "app/qt/app_icon.h"
#include "app/qt/main_dialog.h"
#include "app/qt/message_box.h"
#include "emulator/device_emulator.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wqj5-screenshot <folder>\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  wqj5::platform::VirtualMidiBus bus;
  bus.AddOutputPort("Midi Through Port-0");
  bus.AddInputPort("Midi Through Port-0");
  wqj5::emulator::DeviceEmulator device(bus, {});

  // The report offers the emulated device the stand-in's version, as with
  // --allow-stand-in-images.
  wqj5::QtMainDialog dialog(bus, 1, wqj5::platform::Clock::Real(),
                            wqj5::FirmwareSource().AllowStandIns(true));
  dialog.Create();
  dialog.show();
  QApplication::processEvents();
  bool ok = dialog.grab().save(folder.filePath("main-window.png"));

  // The boxes of a version check and of Execute with the built-in stand-in images, as the
  // window shows them.
  std::vector<std::string> boxes;
  dialog.SetBoxHandler([&boxes](const std::string& text, const std::string&, wqj5::BoxIcon) {
    boxes.push_back(text);
  });
  auto runToEnd = [](wqj5::QtMainDialog& window, void (wqj5::QtMainDialog::*press)()) {
    (window.*press)();
    while (window.OperationRunning()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
  };
  runToEnd(dialog, &wqj5::QtMainDialog::OnVersionCheck);
  wqj5::QtMainDialog refusing(bus, 1);
  refusing.Create();
  refusing.SetBoxHandler([&boxes](const std::string& text, const std::string&, wqj5::BoxIcon) {
    boxes.push_back(text);
  });
  runToEnd(refusing, &wqj5::QtMainDialog::OnExecute);
  refusing.reject();
  const std::pair<wqj5::BoxIcon, const char*> shots[] = {
      {wqj5::BoxIcon::kInformation, "version-report.png"},
      {wqj5::BoxIcon::kExclamation, "no-images-box.png"}};
  ok = boxes.size() == 2 && ok;
  for (size_t i = 0; i < boxes.size() && i < 2; ++i) {
    auto box = wqj5::MakeMessageBox(boxes[i], "", shots[i].first, &dialog);
    box->show();
    QApplication::processEvents();
    ok = box->grab().save(folder.filePath(shots[i].second)) && ok;
  }

  wqj5::QtAboutDialog about(wqj5::AppIcon(), &dialog);
  about.Create();
  about.show();
  QApplication::processEvents();
  ok = about.grab().save(folder.filePath("about-box.png")) && ok;
  ok = wqj5::DrawAppIcon(48).save(folder.filePath("icon-48.png")) && ok;
  about.close();
  dialog.reject();
  return ok ? 0 : 1;
}
