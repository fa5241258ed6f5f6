// wqj5-demo: the updater's window with an emulated WQJ-5 on an in-process MIDI bus, at a
// USB MIDI link speed, so that every button can be tried without the device. It opens the
// window. With --unattended it runs the same window off screen, presses Execute, Rescan Device
// and Version Check itself, as a user must, and prints what the window shows as it changes,
// ending with the version report.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/demo_options.h"
#include "app/demo/demo_script.h"
#include "app/qt/display_start.h"
#include "app/qt/main_dialog.h"
#include "app/qt/updater_app.h"
#include "app/window/printing_window.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace {

// The Qt window as the demo's script presses it.
class ScriptedWindow final : public wqj5::DemoScript::Window {
 public:
  explicit ScriptedWindow(wqj5::QtMainDialog& dialog) : dialog_(dialog) {}
  bool OperationRunning() const override { return dialog_.OperationRunning(); }
  bool Enabled(int id) const override { return dialog_.control(id)->isEnabled(); }
  void Click(int id) override { static_cast<QAbstractButton*>(dialog_.control(id))->click(); }
  std::string Text(int id) const override {
    return static_cast<QLineEdit*>(dialog_.control(id))->text().toStdString();
  }
  void Close() override { dialog_.reject(); }

 private:
  wqj5::QtMainDialog& dialog_;
};

// Runs the demo's script on a timer of the window's; `script` outlives the window.
void RunUnattended(wqj5::QtMainDialog& dialog, wqj5::DemoScript& script) {
  auto* poll = new QTimer(&dialog);
  auto window = std::make_shared<ScriptedWindow>(dialog);
  QObject::connect(poll, &QTimer::timeout, &dialog, [&script, poll, window] {
    if (!script.Step(*window)) poll->stop();
  });
  poll->start(50);
}

}  // namespace

int main(int argc, char** argv) {
  const wqj5::DemoStart start = wqj5::StartDemo(std::vector<std::string>(argv + 1, argv + argc));
  if (start.exitCode) {
    std::fputs(start.output.c_str(), stdout);
    std::fputs(start.error.c_str(), stderr);
    return *start.exitCode;
  }
  const bool unattended = start.unattended;
  if (unattended) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::unique_ptr<QApplication> application = wqj5::OpenWindowSystem(
      argv[0], "wqj5-demo", "run it in a desktop session, or with --unattended");
  if (!application) return 1;

  wqj5::platform::VirtualMidiBus bus;
  wqj5::AddDemoSystemPorts(bus);
  // The device is named for this copy of the program, so that this copy finds it whichever
  // number it gets.
  std::unique_ptr<wqj5::emulator::DeviceEmulator> device;
  auto plugIn = [&bus, &device](int copy) { device = wqj5::PlugInDemoDevice(bus, copy); };

  // Without a display, the window runs off screen and presses its own buttons.
  wqj5::PrintingWindow console;
  wqj5::DemoScript script;
  auto unattendedRun = [&](wqj5::QtMainDialog& dialog) {
    dialog.AddObserver(console);
    dialog.SetBoxHandler([](const std::string&, const std::string&, wqj5::BoxIcon) {});
    RunUnattended(dialog, script);
  };
  wqj5::QtUpdaterApp app(
      bus, unattended ? std::function<void(wqj5::QtMainDialog&)>(unattendedRun) : nullptr);
  app.SetNumberedHook(plugIn);
  // The demo numbers its copies and locks its units apart from the updater's.
  app.SetMarkerSpace(wqj5::MarkerSpace::kDemo);
  // The demo's device is emulated: the stand-in images may be written to it.
  app.SetFirmwareSource(wqj5::FirmwareSource().AllowStandIns(true));
  app.Run();
  if (!unattended) return 0;
  // Success: the update completed, and the only box was the version report.
  return script.updated() && console.boxes().size() == 1 ? 0 : 1;
}
