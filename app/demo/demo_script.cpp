/*
 * Gives the demo its virtual MIDI ports and emulated unit, and works the window's buttons in a
 * fixed order. Step is made to be called repeatedly: a call performs at most one action, and the
 * result tells whether to call again.
 */
#include "app/demo/demo_script.h"

#include <chrono>
#include <cstdio>

#include "app/shared/text/string_table.h"
#include "app/window/updater_window.h"
#include "platform/midi/device_port_names.h"

namespace wqj5 {

void AddDemoSystemPorts(platform::VirtualMidiBus& bus) {
  bus.AddOutputPort("Midi Through Port-0");
  bus.AddInputPort("Midi Through Port-0");
}

std::unique_ptr<emulator::DeviceEmulator> PlugInDemoDevice(platform::VirtualMidiBus& bus,
                                                           int copy) {
  emulator::Options options;
  const platform::DevicePortNames names = platform::DevicePortNamesOfCopy(copy);
  options.inPortName = names.listedToHost();
  options.outPortName = names.listedFromHost();
  options.link = {75 * 1024, std::chrono::milliseconds(1)};  // USB MIDI
  return std::make_unique<emulator::DeviceEmulator>(bus, options);
}

void DemoScript::Press(Window& window, int id, const char* name) {
  std::printf("== %s%s\n", name, window.Enabled(id) ? "" : " (disabled: nothing happens)");
  window.Click(id);
}

bool DemoScript::Step(Window& window) {
  if (step_ > 3) return false;
  // Returns without advancing step_, so the pending press waits for the running operation to end.
  if (window.OperationRunning()) return true;
  // step_ moves on before the action runs: entered at 3, the call closes the window, leaves 4 and
  // returns false.
  switch (step_++) {
    case 0:
      Press(window, IDC_EXECUTE, "Execute");
      break;
    case 1:
      // Read before the next press, while the status still belongs to the update.
      updated_ = window.Text(IDC_STATUS) == LoadString(IDS_UPDATE_COMPLETED);
      Press(window, IDC_RESCAN, "Rescan Device");
      break;
    case 2:
      Press(window, IDC_VERSION_CHECK, "Version Check");
      break;
    default:
      window.Close();
  }
  std::fflush(stdout);
  return step_ <= 3;
}

}  // namespace wqj5
