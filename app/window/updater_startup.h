// What the window program does before its window opens, whichever window system it runs on:
// reads its options, answers --help and --version, chooses where the firmware images come from
// and opens the trace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shared/firmware_folder.h"
#include "app/shared/records/program_trace.h"
#include "engine/firmware_set.h"

namespace wqj5 {

struct UpdaterStart {
  // Set when the program ends here, with this exit code, after printing `output` (to stdout)
  // and `error` (to stderr).
  std::optional<int> exitCode;
  std::string output;
  std::string error;
  FirmwareSource images;
  FirmwareFolder folder;  // the folders looked at and the one taken, for the report
};

// `program` names the program in its messages ("wqj5-updater"); the trace writes into `ring`
// too, when there is one.
UpdaterStart StartUpdater(const std::string& program, const std::vector<std::string>& args,
                          ProgramTrace& trace, platform::TraceRing* ring = nullptr);

}  // namespace wqj5
