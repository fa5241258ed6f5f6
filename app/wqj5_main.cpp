// wqj5: the updater's terminal program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/version.h"
#include "platform/rtmidi_service.h"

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
    case wqj5::CliCommand::Action::kList:
      break;
  }
  wqj5::platform::RtMidiService midi("wqj5");
  const auto services = wqj5::platform::ProbeMidiServices();
  std::fputs(wqj5::ListReport(services, midi.Inputs(), midi.Outputs()).c_str(), stdout);
  return wqj5::kExitOk;
}
