// wqj5: the updater's terminal program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/unit_window.h"
#include "app/updater_options.h"
#include "app/version.h"
#include "engine/update_session.h"
#include "platform/rtmidi_service.h"

namespace {

// The images whose versions the report offers: those the window would write.
wqj5::FirmwareSource Images() {
  const wqj5::FirmwareFolder folder =
      wqj5::ChooseFirmwareFolder(std::nullopt, wqj5::SystemLookup());
  wqj5::FirmwareSource images =
      folder.folder.empty() ? wqj5::FirmwareSource() : wqj5::FirmwareSource::Folder(folder.folder);
  images.SetInstallFolder(folder.installFolder);
  return images;
}

int Versions(const wqj5::CliCommand& command) {
  wqj5::platform::RtMidiService midi("wqj5");
  const auto inputs = midi.Inputs();
  const auto outputs = midi.Outputs();
  int exit = wqj5::kExitOk;
  std::string error;
  const auto unit =
      wqj5::ChooseUnit(wqj5::FindUnits(wqj5::PortNames(inputs), wqj5::PortNames(outputs)),
                       command.unit, exit, error);
  if (!unit) {
    std::fprintf(stderr, "wqj5: %s\n", error.c_str());
    return exit;
  }
  wqj5::UnitWindow window(*unit, inputs[static_cast<size_t>(unit->inIndex)].key,
                          outputs[static_cast<size_t>(unit->outIndex)].key);
  std::optional<wqj5::OperationEnded> ended;
  {
    wqj5::UpdateSession session(window, midi, wqj5::platform::Clock::Real(), Images());
    session.Start();
    session.controller.OnVersionCheck();
    session.controller.WaitForWorker();
    ended = window.ended();
  }
  if (!ended || ended->kind != wqj5::OperationEnded::Kind::kReported) {
    std::fprintf(stderr, "wqj5: unit %d: %s\n", unit->copy, window.failure().c_str());
    return wqj5::kExitFailed;
  }
  const std::string out = command.json ? wqj5::VersionsJson(unit->copy, ended->versions)
                                       : wqj5::VersionsText(ended->text);
  std::fputs(out.c_str(), stdout);
  return wqj5::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const wqj5::CliCommand command = wqj5::ParseCommandLine(args);
  switch (command.action) {
    case wqj5::CliCommand::Action::kUsageError:
      std::fprintf(stderr, "wqj5: %s (try 'wqj5 --help')\n", command.error.c_str());
      return wqj5::kExitUsage;
    case wqj5::CliCommand::Action::kHelp:
      std::fputs(wqj5::CommandLineHelp(command.command).c_str(), stdout);
      return wqj5::kExitOk;
    case wqj5::CliCommand::Action::kVersion:
      std::printf("wqj5 %s\n", wqj5::kProductVersion);
      return wqj5::kExitOk;
    case wqj5::CliCommand::Action::kVersions:
      return Versions(command);
    case wqj5::CliCommand::Action::kList:
      break;
  }
  wqj5::platform::RtMidiService midi("wqj5");
  const auto services = wqj5::platform::ProbeMidiServices();
  std::fputs(wqj5::ListReport(services, midi.Inputs(), midi.Outputs()).c_str(), stdout);
  return wqj5::kExitOk;
}
