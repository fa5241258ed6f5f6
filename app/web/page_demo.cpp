// The demo page's service: an in-process bus with an emulated WQJ-5, to which the stand-in images
// built into this program may be written.
#include "app/demo/demo_script.h"
#include "app/web/page_program.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {

void OpenPageProgram(PageProgram& page) {
  auto bus = std::make_unique<platform::VirtualMidiBus>();
  AddDemoSystemPorts(*bus);
  page.device = std::shared_ptr<emulator::DeviceEmulator>(PlugInDemoDevice(*bus, 1));
  page.base = std::move(bus);
  // The demo's history apart from the updater's, although they share the origin.
  page.window =
      std::make_unique<PageWindow>(KeepPageRecords(page, "wqj5.demoHistory"),
                                   FirmwareSource().AllowStandIns(true), MarkerSpace::kDemo);
}

}  // namespace wqj5
