// wqj5-screenshot <folder>: renders the main window (with the demo device found) and the About
// box to PNG files, for looking at the layout.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/main_dialog.h"
#include "emulator/device_emulator.h"
#include "platform/virtual_midi_bus.h"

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

  wqj5::CVx7UpdatorDlg dialog(bus, 1);
  dialog.Create();
  dialog.show();
  QApplication::processEvents();
  bool ok = dialog.grab().save(folder.filePath("main-window.png"));

  wqj5::CAboutDlg about(wqj5::AppIcon(), &dialog);
  about.Create();
  about.show();
  QApplication::processEvents();
  ok = about.grab().save(folder.filePath("about-box.png")) && ok;
  ok = wqj5::DrawAppIcon(48).save(folder.filePath("icon-48.png")) && ok;
  about.close();
  dialog.reject();
  return ok ? 0 : 1;
}
