// wqj5-updater: the firmware updater on the system's MIDI service.
#include <QApplication>

#include "app/updater_app.h"
#include "app/version.h"
#include "midi/midi_out_port_set.h"
#include "platform/rtmidi_service.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(wqj5::kProductVersion);
  // The system's MIDI service: the ALSA sequencer's ports, then JACK's.
  wqj5::platform::RtMidiService service;
  const wqj5::CMidiOutPortSet outPortSet(service);
  wqj5::CVx7UpdatorApp app(service);
  app.InitInstance();
  return 0;
}
