// wqj5-demo.exe: the updater's window with an emulated WQJ-5 on an in-process MIDI bus, at a
// USB MIDI link speed, so that every button can be tried without the device. With --unattended
// the window presses Execute, Rescan Device and Version Check itself, as a user must, prints
// what it shows as it changes to the console it was started from, and ends with the version
// report; the exit code tells whether the update completed.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/demo_options.h"
#include "app/demo/demo_script.h"
#include "app/win32/main_dialog.h"
#include "app/win32/updater_app.h"
#include "app/window/printing_window.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "platform/process/console.h"
#include "platform/process/process_environment.h"
#include "platform/process/text_encoding.h"

namespace {

// The Win32 window as the demo's script presses it.
class ScriptedWindow final : public wqj5::DemoScript::Window {
 public:
  explicit ScriptedWindow(wqj5::Win32MainDialog& dialog) : dialog_(dialog) {}
  bool OperationRunning() const override { return dialog_.OperationRunning(); }
  bool Enabled(int id) const override { return IsWindowEnabled(Control(id)) != FALSE; }
  void Click(int id) override { SendMessageW(Control(id), BM_CLICK, 0, 0); }
  std::string Text(int id) const override {
    wchar_t text[512] = {};
    GetWindowTextW(Control(id), text, 512);
    return wqj5::platform::Utf8FromWide(text);
  }
  void Close() override { Click(wqj5::IDC_EXIT); }

 private:
  HWND Control(int id) const { return GetDlgItem(static_cast<HWND>(dialog_.window()), id); }
  wqj5::Win32MainDialog& dialog_;
};

// The script's steps come from a timer of the thread, which the window's modal loop serves.
wqj5::DemoScript* gScript = nullptr;
ScriptedWindow* gWindow = nullptr;

void CALLBACK OnScriptTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  if (gWindow != nullptr && !gScript->Step(*gWindow)) KillTimer(nullptr, timer);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = wqj5::platform::ProgramArguments(argc, argv);
  const wqj5::DemoStart start = wqj5::StartDemo(args);
  if (start.exitCode) {
    wqj5::platform::AttachParentConsole();
    std::fputs(start.output.c_str(), stdout);
    std::fputs(start.error.c_str(), stderr);
    return *start.exitCode;
  }
  const bool unattended = start.unattended;
  if (unattended) wqj5::platform::AttachParentConsole();

  wqj5::platform::VirtualMidiBus bus;
  wqj5::AddDemoSystemPorts(bus);
  std::unique_ptr<wqj5::emulator::DeviceEmulator> device;
  auto plugIn = [&bus, &device](int copy) { device = wqj5::PlugInDemoDevice(bus, copy); };

  wqj5::PrintingWindow console;
  wqj5::DemoScript script;
  std::unique_ptr<ScriptedWindow> scripted;
  auto unattendedRun = [&](wqj5::Win32MainDialog& dialog) {
    dialog.AddObserver(console);
    dialog.SetBoxHandler([](const std::string&, const std::string&, wqj5::BoxIcon) {});
    scripted = std::make_unique<ScriptedWindow>(dialog);
    gScript = &script;
    gWindow = scripted.get();
    SetTimer(nullptr, 0, 50, OnScriptTimer);
  };
  wqj5::Win32UpdaterApp app(
      bus, "wqj5-demo",
      unattended ? std::function<void(wqj5::Win32MainDialog&)>(unattendedRun) : nullptr);
  app.SetNumberedHook(plugIn);
  // The demo numbers its copies and locks its units apart from the updater's.
  app.SetMarkerSpace(wqj5::MarkerSpace::kDemo);
  // The demo's device is emulated: the stand-in images may be written to it.
  app.SetFirmwareSource(wqj5::FirmwareSource().AllowStandIns(true));
  app.Run();
  gWindow = nullptr;
  std::fflush(stdout);
  if (!unattended) return 0;
  // Success: the update completed, and the only box was the version report.
  return script.updated() && console.boxes().size() == 1 ? 0 : 1;
}
