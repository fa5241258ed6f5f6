// wqj5-updater: the firmware updater on the system's MIDI service.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/qt/updater_app.h"
#include "app/shared/records/program_records.h"
#include "app/shared/records/program_trace.h"
#include "app/shared/text/text_escaping.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/shared/version.h"
#include "app/window/updater_startup.h"
#include "platform/midi/system_midi.h"

namespace {

constexpr char kNoDisplay[] =
    "wqj5-updater: no display to open its window on; run it in a desktop session";

// A variable's value for the terminal.
std::string Escaped(const char* name) {
  const char* value = std::getenv(name);
  return wqj5::TerminalText(value != nullptr ? value : "");
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Until the window system is open, Qt's own messages about it are held back, and a failure to
// open it is one line and exit code 1 rather than Qt's abort.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  if (Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "%s (QT_QPA_PLATFORM=%s cannot be opened)\n", kNoDisplay,
                 Escaped("QT_QPA_PLATFORM").c_str());
  } else if (Set("DISPLAY")) {
    std::fprintf(stderr, "%s (cannot open display %s)\n", kNoDisplay, Escaped("DISPLAY").c_str());
  } else {
    std::fprintf(stderr, "%s (cannot open the Wayland display %s)\n", kNoDisplay,
                 Escaped("WAYLAND_DISPLAY").c_str());
  }
  std::_Exit(1);
}

}  // namespace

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

  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "%s (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", kNoDisplay);
    return 1;
  }
  const QtMessageHandler standard = qInstallMessageHandler(StartupMessages);
  // Every argument is the program's own; Qt gets none of them.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  qInstallMessageHandler(standard);
  QApplication::setApplicationVersion(wqj5::kProductVersion);
  // The system's MIDI service: the ALSA sequencer's ports, then JACK's; a unit under names of
  // its own is found by its answer to the identity request.
  wqj5::UnitByIdentity service(trace.Wrap(wqj5::platform::OpenSystemMidi("wqj5-updater")), nullptr);
  wqj5::QtUpdaterApp app(service);
  app.AskUnknownNamesWith(service);
  app.SetFirmwareSource(std::move(start.images));
  app.SetTrace(trace.log());
  app.KeepRecords(*records,
                  {wqj5::platform::DescribeMidiServices, wqj5::platform::DescribeMidiStack});
  app.Run();
  return 0;
}
