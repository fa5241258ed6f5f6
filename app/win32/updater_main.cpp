// wqj5-updater.exe: the firmware updater's window on Windows' MIDI service (WinMM).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shared/records/program_records.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/shared/version.h"
#include "app/win32/updater_app.h"
#include "app/window/updater_startup.h"
#include "platform/midi/system_midi.h"
#include "platform/process/console.h"
#include "platform/process/process_environment.h"
#include "platform/process/text_encoding.h"

namespace {

constexpr char kProgram[] = "wqj5-updater";

// Help, version and usage errors go to the console the program was started from; started from
// the desktop, it has none, and an error is shown in a box instead.
void Say(const wqj5::UpdaterStart& start) {
  if (wqj5::platform::AttachParentConsole()) {
    std::fputs(start.output.c_str(), stdout);
    std::fputs(start.error.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return;
  }
  const std::string& text = start.error.empty() ? start.output : start.error;
  MessageBoxW(nullptr, wqj5::platform::WideFromUtf8(text).c_str(),
              wqj5::platform::WideFromUtf8(kProgram).c_str(),
              MB_OK | (start.error.empty() ? MB_ICONINFORMATION : MB_ICONERROR));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = wqj5::platform::ProgramArguments(argc, argv);
  // Its operations' history and last traces, which Save Report... writes out for support.
  const auto records =
      wqj5::ProgramRecords::InUserFolder(std::string(kProgram) + " " + wqj5::kProductVersion);
  wqj5::ProgramTrace trace;
  wqj5::UpdaterStart start = wqj5::StartUpdater(kProgram, args, trace, &records->ring());
  if (start.exitCode) {
    Say(start);
    return *start.exitCode;
  }
  // WinMM's ports; a unit under names of its own is found by its answer to the identity request.
  wqj5::UnitByIdentity service(trace.Wrap(wqj5::platform::OpenSystemMidi(kProgram)), nullptr);
  wqj5::Win32UpdaterApp app(service, kProgram);
  app.AskUnknownNamesWith(service);
  app.SetFirmwareSource(std::move(start.images), std::move(start.folder));
  app.SetTrace(trace.log());
  app.KeepRecords(*records,
                  {wqj5::platform::DescribeMidiServices, wqj5::platform::DescribeMidiStack});
  app.Run();
  return 0;
}
