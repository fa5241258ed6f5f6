// wqj5-updater: the firmware updater on the system's MIDI service.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/display_start.h"
#include "app/qt/updater_app.h"
#include "app/shared/records/program_records.h"
#include "app/shared/records/program_trace.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/shared/version.h"
#include "app/window/updater_startup.h"
#include "platform/midi/system_midi.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Its operations' history and last traces, which Save Report... writes out for support.
  const auto records =
      wqj5::ProgramRecords::InUserFolder(std::string("wqj5-updater ") + wqj5::kProductVersion);
  wqj5::ProgramTrace trace;
  wqj5::UpdaterStart start = wqj5::StartUpdater("wqj5-updater", args, trace, &records->ring());
  if (start.exitCode) {
    std::fputs(start.output.c_str(), stdout);
    std::fputs(start.error.c_str(), stderr);
    return *start.exitCode;
  }

  const std::unique_ptr<QApplication> application =
      wqj5::OpenWindowSystem(argv[0], "wqj5-updater", "run it in a desktop session");
  if (!application) return 1;
  QApplication::setApplicationVersion(wqj5::kProductVersion);
  // The system's MIDI service: the ALSA sequencer's ports, then JACK's; a unit under names of
  // its own is found by its answer to the identity request.
  wqj5::UnitByIdentity service(trace.Wrap(wqj5::platform::OpenSystemMidi("wqj5-updater")), nullptr);
  wqj5::QtUpdaterApp app(service);
  app.AskUnknownNamesWith(service);
  app.SetFirmwareSource(std::move(start.images), std::move(start.folder));
  app.SetTrace(trace.log());
  app.KeepRecords(*records,
                  {wqj5::platform::DescribeMidiServices, wqj5::platform::DescribeMidiStack});
  app.Run();
  return 0;
}
