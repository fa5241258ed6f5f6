// wqj5-demo: the updater's window with an emulated WQJ-5 on an in-process MIDI bus, at a
// USB MIDI link speed, so that every button can be tried without the device. With a display it
// opens the window. Without one it runs the same window off screen, presses Execute, Rescan
// Device and Version Check itself, as a user must, and prints what the window shows as it
// changes, ending with the version report.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// Clicks a button as a user does: a disabled button does nothing.
void Press(wqj5::CVx7UpdatorDlg& dialog, int id, const char* name) {
  auto* button = static_cast<QAbstractButton*>(dialog.control(id));
  std::printf("== %s%s\n", name, button->isEnabled() ? "" : " (disabled: nothing happens)");
  button->click();
}

// Presses Execute; once the update has ended, Rescan Device (after a success Version Check is
// enabled only by a rescan) and Version Check; then closes the window. `updated` tells whether
// the update ended with its success text.
void RunUnattended(wqj5::CVx7UpdatorDlg& dialog, bool& updated) {
  auto* poll = new QTimer(&dialog);
  auto step = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, &updated, poll, step] {
    if (dialog.OperationRunning()) return;
    switch ((*step)++) {
      case 0:
        Press(dialog, wqj5::IDC_EXECUTE, "Execute");
        break;
      case 1: {
        const auto* status = static_cast<QLineEdit*>(dialog.control(wqj5::IDC_STATUS));
        updated = status->text().toStdString() == wqj5::LoadString(wqj5::IDS_UPDATE_COMPLETED);
        Press(dialog, wqj5::IDC_RESCAN, "Rescan Device");
        break;
      }
      case 2:
        Press(dialog, wqj5::IDC_VERSION_CHECK, "Version Check");
        break;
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
  // The device is named for this copy of the program, so that this copy finds it whichever
  // number it gets.
  std::unique_ptr<wqj5::emulator::DeviceEmulator> device;
  auto plugIn = [&bus, &device](int copy) {
    wqj5::emulator::Options options;
    const std::string suffix = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
    options.inPortName = "MIDIIN2" + suffix + " (TAVO WQJ-5" + suffix + ")";
    options.outPortName = "MIDIOUT2" + suffix + " (TAVO WQJ-5" + suffix + ")";
    options.link = {75 * 1024, std::chrono::milliseconds(1)};  // USB MIDI
    device = std::make_unique<wqj5::emulator::DeviceEmulator>(bus, options);
  };

  // Without a display, the window runs off screen and presses its own buttons.
  wqj5::ConsoleWindow console;
  bool updated = false;
  auto unattendedRun = [&](wqj5::CVx7UpdatorDlg& dialog) {
    dialog.AddObserver(console);
    dialog.SetBoxHandler([](const std::string&, const std::string&, wqj5::BoxIcon) {});
    RunUnattended(dialog, updated);
  };
  wqj5::CVx7UpdatorApp app(
      bus, unattended ? std::function<void(wqj5::CVx7UpdatorDlg&)>(unattendedRun) : nullptr);
  app.SetNumberedHook(plugIn);
  // The demo's device is emulated: the stand-in images may be written to it.
  app.SetFirmwareSource(wqj5::FirmwareSource().AllowStandIns(true));
  app.InitInstance();
  if (!unattended) return 0;
  // Success: the update completed, and the only box was the version report.
  return updated && console.boxes().size() == 1 ? 0 : 1;
}
