// wqj5-demo: the updater's window with an emulated WQJ-5 on an in-process MIDI bus, at a
// USB MIDI link speed, so that every button can be tried without the device. With a display it
// opens the window. Without one it runs the same window off screen, presses Execute and then
// Version Check itself, and prints what the window shows as it changes, ending with the
// version report.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/console_window.h"
#include "app/main_dialog.h"
#include "app/updater_app.h"
#include "emulator/device_emulator.h"
#include "engine/string_table.h"
#include "platform/virtual_midi_bus.h"

namespace {

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Presses Execute, then Version Check once the update has ended, then closes the window.
// `updated` tells whether the update ended with its success text.
void RunUnattended(wqj5::CVx7UpdatorDlg& dialog, bool& updated) {
  auto* poll = new QTimer(&dialog);
  auto step = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, &updated, poll, step] {
    if (dialog.OperationRunning()) return;
    switch ((*step)++) {
      case 0:
        std::printf("== Execute\n");
        dialog.OnExecute();
        break;
      case 1: {
        const auto* status = static_cast<QLineEdit*>(dialog.control(wqj5::IDC_STATUS));
        updated = status->text().toStdString() == wqj5::LoadString(wqj5::IDS_UPDATE_COMPLETED);
        std::printf("== Version Check\n");
        dialog.OnVersionCheck();
        break;
      }
      default:
        poll->stop();
        dialog.reject();
    }
    std::fflush(stdout);
  });
  poll->start(50);
}

}  // namespace

int main(int argc, char** argv) {
  const bool unattended = !HasDisplay();
  if (unattended) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  wqj5::platform::VirtualMidiBus bus;
  bus.AddOutputPort("Midi Through Port-0");
  bus.AddInputPort("Midi Through Port-0");
  wqj5::emulator::Options options;
  options.link = {75 * 1024, std::chrono::milliseconds(1)};  // USB MIDI
  wqj5::emulator::DeviceEmulator device(bus, options);

  // Without a display, the window runs off screen and presses its own buttons.
  wqj5::ConsoleWindow console(-1, -1);
  bool updated = false;
  auto unattendedRun = [&](wqj5::CVx7UpdatorDlg& dialog) {
    dialog.SetEcho(&console);
    dialog.SetBoxHandler([](const std::string&, const std::string&, wqj5::BoxIcon) {});
    RunUnattended(dialog, updated);
  };
  wqj5::CVx7UpdatorApp app(
      bus, unattended ? std::function<void(wqj5::CVx7UpdatorDlg&)>(unattendedRun) : nullptr);
  app.InitInstance();
  if (!unattended) return 0;
  // Success: the update completed, and the only box was the version report.
  return updated && console.boxes().size() == 1 ? 0 : 1;
}
