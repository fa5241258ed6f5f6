// Files whose earlier contents must survive a power cut: a record appended with one write and on
// the disk before the call returns (a cut during it loses at most that record), and a file
// replaced whole by one written beside it, put on the disk, then renamed over it (a cut leaves
// the old file or the new one, never a mix).
#pragma once

#include <string>

#include "platform/outcome.h"

namespace wqj5::platform {

// Appends `bytes` to the file at `path`, creating it (on Linux with mode 0600) when missing; a
// symbolic link is refused. Fails, saying why.
Outcome<Done, std::string> AppendDurably(const std::string& path, const std::string& bytes);
// Replaces the file at `path` with `bytes`.
Outcome<Done, std::string> ReplaceDurably(const std::string& path, const std::string& bytes);

}  // namespace wqj5::platform
