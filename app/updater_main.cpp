// wqj5-updater: the firmware updater on the system's MIDI service.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/midi_out_port_set.h"
#include "app/program_trace.h"
#include "app/updater_app.h"
#include "app/updater_options.h"
#include "app/version.h"
#include "platform/system_midi.h"

namespace {

constexpr char kNoDisplay[] =
    "wqj5-updater: no display to open its window on; run it in a desktop session";

// A variable set to nothing counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Until the window system is open, Qt's own messages about it are held back, and a failure to
// open it is one line and exit code 1 rather than Qt's abort.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  // Names the setting that decided the failure: a platform asked for by name comes first, then an
  // X display, then Wayland.
  if (Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "%s (QT_QPA_PLATFORM=%s cannot be opened)\n", kNoDisplay,
                 std::getenv("QT_QPA_PLATFORM"));
  } else if (Set("DISPLAY")) {
    std::fprintf(stderr, "%s (cannot open display %s)\n", kNoDisplay, std::getenv("DISPLAY"));
  } else {
    // WAYLAND_DISPLAY has a value here: main installs this handler after checking that one of the
    // three variables is set, and the other two were ruled out above.
    std::fprintf(stderr, "%s (cannot open the Wayland display %s)\n", kNoDisplay,
                 std::getenv("WAYLAND_DISPLAY"));
  }
  // Ends the process at once, without running exit handlers or destructors while QApplication is
  // half built.
  std::_Exit(1);
}

// Prints the error and hands back exit code 2, which keeps a wrong command line apart from a
// missing display, code 1.
int UsageError(const std::string& error) {
  std::fprintf(stderr, "wqj5-updater: %s (see wqj5-updater --help)\n", error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const wqj5::UpdaterOptions options =
      wqj5::ParseUpdaterOptions(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case wqj5::UpdaterOptions::Action::kUsageError:
      return UsageError(options.error);
    case wqj5::UpdaterOptions::Action::kHelp:
      std::fputs(wqj5::UpdaterHelpText().c_str(), stdout);
      return 0;
    case wqj5::UpdaterOptions::Action::kVersion:
      std::printf("wqj5-updater %s\n", wqj5::kProductVersion);
      return 0;
    case wqj5::UpdaterOptions::Action::kRun:
      break;
  }
  std::optional<std::string> firmware = options.firmwareFolder;
  if (firmware) {
    std::error_code error;
    // With the error code passed in, a path that cannot be examined counts as no folder instead of
    // throwing.
    if (!std::filesystem::is_directory(*firmware, error))
      return UsageError("--firmware " + *firmware + ": no such folder");
    // Made absolute so that it no longer depends on the current folder: "fw/../images" given in
    // /home/u becomes /home/u/images.
    firmware = std::filesystem::absolute(*firmware, error).lexically_normal().string();
  }
  const wqj5::FirmwareFolder folder = wqj5::ChooseFirmwareFolder(firmware, wqj5::SystemLookup());
  // An empty folder means that none was chosen, and the default source is used.
  wqj5::FirmwareSource images =
      folder.folder.empty() ? wqj5::FirmwareSource() : wqj5::FirmwareSource::Folder(folder.folder);
  images.AllowStandIns(options.allowStandIns).SetInstallFolder(folder.installFolder);

  // Declared ahead of the application and the app, so it is destroyed after both.
  wqj5::ProgramTrace trace;
  const auto traced = trace.Open(options.trace, options.traceFull, "wqj5-updater",
                                 std::vector<std::string>(argv + 1, argv + argc));
  if (!traced) return UsageError("cannot write the trace: " + traced.error());

  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "%s (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", kNoDisplay);
    return 1;
  }
  // In place just while QApplication is constructed; the previous handler returns right after.
  const QtMessageHandler standard = qInstallMessageHandler(StartupMessages);
  // Every argument is the program's own; Qt gets none of them.
  int qtArgc = 1;
  // QApplication keeps a reference to qtArgc, so the variable has to outlive it.
  QApplication application(qtArgc, argv);
  qInstallMessageHandler(standard);
  QApplication::setApplicationVersion(wqj5::kProductVersion);
  // The system's MIDI service: the ALSA sequencer's ports, then JACK's.
  const auto system = wqj5::platform::OpenSystemMidi("wqj5-updater");
  wqj5::platform::MidiTransport& service = trace.Wrap(*system);
  const wqj5::CMidiOutPortSet outPortSet(service);
  wqj5::CVx7UpdatorApp app(service);
  app.SetFirmwareSource(std::move(images));
  app.SetTrace(trace.log());
  app.InitInstance();
  return 0;
}
