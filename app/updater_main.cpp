// wqj5-updater: the firmware updater on the system's MIDI service.
#include <QApplication>

#include "app/updater_app.h"
#include "app/version.h"
#include "midi/midi_out_port_set.h"
#include "platform/virtual_midi_bus.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(wqj5::kProductVersion);
  // The system's MIDI service. Until the Linux backends exist it is an empty bus: no ports,
  // so the window opens with "No device found.".
  wqj5::platform::VirtualMidiBus service;
  const wqj5::CMidiOutPortSet outPortSet(service);
  wqj5::CVx7UpdatorApp app(service);
  app.InitInstance();
  return 0;
}
