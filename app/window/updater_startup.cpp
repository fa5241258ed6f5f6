/*
 * Turns the command line into an UpdaterStart that either ends the program, with exitCode set, or
 * leaves exitCode empty and carries the image source on to the window. The options are settled
 * first, then the firmware folder, and the trace is opened last, so --help or a wrong option opens
 * no trace.
 */
#include "app/window/updater_startup.h"

#include "app/shared/firmware_folder.h"
#include "app/shared/option_parser.h"
#include "app/shared/version.h"
#include "app/window/updater_options.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

UpdaterStart UsageError(const std::string& program, const std::string& error) {
  UpdaterStart start;
  start.exitCode = 2;
  start.error = UsageErrorLine(program, error);
  return start;
}

}  // namespace

UpdaterStart StartUpdater(const std::string& program, const std::vector<std::string>& args,
                          ProgramTrace& trace, platform::TraceRing* ring) {
  const UpdaterOptions options = ParseUpdaterOptions(args);
  UpdaterStart start;
  switch (options.action) {
    case UpdaterOptions::Action::kUsageError:
      return UsageError(program, options.error);
    case UpdaterOptions::Action::kHelp:
      start.exitCode = 0;
      start.output = UpdaterHelpText();
      return start;
    case UpdaterOptions::Action::kVersion:
      start.exitCode = 0;
      start.output = program + " " + kProductVersion + "\n";
      return start;
    case UpdaterOptions::Action::kRun:
      break;
  }
  std::optional<std::string> firmware = options.firmwareFolder;
  if (firmware) {
    // The folder is checked as it was typed, then made absolute, so that it names the same place
    // whatever the working directory is later.
    if (!platform::IsFolder(*firmware))
      return UsageError(program, "--firmware " + *firmware + ": no such folder");
    firmware = platform::AbsolutePath(*firmware);
  }
  const FirmwareFolder folder = ChooseFirmwareFolder(firmware, SystemLookup());
  // An empty name means no folder was chosen; the default source is then used.
  start.images = folder.folder.empty() ? FirmwareSource() : FirmwareSource::Folder(folder.folder);
  start.images.AllowStandIns(options.allowStandIns).SetInstallFolder(folder.installFolder);
  start.folder = folder;

  const auto traced = trace.Open(options.trace, options.traceFull, program, args, ring);
  // A trace that cannot be opened ends the program with exit code 2, as a wrong option does.
  if (!traced) return UsageError(program, "cannot write the trace: " + traced.error());
  return start;
}

}  // namespace wqj5
