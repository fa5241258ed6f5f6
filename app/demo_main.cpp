// wqj5-demo: the updater against an emulated WQJ-5 on an in-process MIDI bus, with a USB-like
// link speed. Without the window (which comes later) it presses Execute and then Version Check
// itself and prints what the window shows as it changes, ending with the version report.
#include <cstdio>

#include "app/console_window.h"
#include "emulator/device_emulator.h"
#include "engine/reply_dispatcher.h"
#include "engine/string_table.h"
#include "engine/update_controller.h"
#include "platform/virtual_midi_bus.h"

int main() {
  using namespace wqj5;
  platform::VirtualMidiBus bus;
  bus.AddOutputPort("Midi Through Port-0");
  bus.AddInputPort("Midi Through Port-0");
  emulator::Options options;
  options.link = {256 * 1024, std::chrono::milliseconds(1)};
  emulator::DeviceEmulator device(bus, options);

  ConsoleWindow window(static_cast<int>(device.inPortId()), static_cast<int>(device.outPortId()));
  CMidiOutPort out(bus);
  CMidiInPort in(bus);
  ExchangeState state;
  MessageSender sender(out, state.models);
  ReadBuffer readBuffer;
  ReplyDispatcher dispatcher(in, sender, state, readBuffer);
  UpdateController controller(window, out, in, sender, state, readBuffer);
  dispatcher.Start();

  std::printf("== Execute\n");
  controller.OnExecute();
  controller.WaitForWorker();
  const bool updated = window.text(IDC_STATUS) == LoadString(IDS_UPDATE_COMPLETED);

  std::printf("== Version Check\n");
  controller.OnVersionCheck();
  controller.WaitForWorker();

  controller.Abort();
  return updated && window.boxes().size() == 1 ? 0 : 1;
}
