// The operations' words, as every program shows them: how each event of an operation is worded
// from what it says, with the string table's texts: the status line, the box or line of an end,
// the version report, and the line a trace gives each event.
#pragma once

#include <string>
#include <vector>

#include "app/shared/text/string_table.h"
#include "engine/operation_event.h"

namespace wqj5 {

// The window's hint where images go, beside the folder it looks in.
inline constexpr char kWindowFolderHint[] = "start wqj5-updater with --firmware FOLDER";

// The status line: "", "Erasing Flash memory.", "Data transmit  2048 / 1048576 ".
std::string StatusText(const StatusShown& status);
// The text of an end, as a window's box or status line gives it: "Version update completed.",
// the version report, a failure's string-table text with where it was found and, after a blank
// line, the program's own line on the cause, or why the operation did not start. `folderHint`
// says how to give the images' folder, beside the folder looked in.
std::string EndText(const OperationEnded& end, const char* folderHint = kWindowFolderHint);
// Whether a window blanks its stage and status lines after a failure's box: a failure before
// the flash was touched (the identity or the begin).
bool ClearsDisplay(const OperationEnded& end);
// Why the images may not be written, and where real ones go.
std::string ImageRefusalText(const ImageRefusal& refusal, const char* folderHint);
// The version report, a line for each row.
std::string VersionReportText(const std::vector<VersionRow>& rows);
// Why another updater holds the unit of copy `unit`.
std::string UnitInUseText(int unit);
// The program's own line on why the service did not take a request or open a port, and what
// the owner can do; empty where the step's own text says it all (the device has gone).
std::string ServiceCause(platform::MidiError error);

// An event's line in the trace and in tests, in the programs' words: "status Erasing Flash
// memory.", "failed Time out error(4)", "failed ... (display cleared)", "report <text>",
// "refused <text>"; the other events as Describe gives them.
std::string DescribeInWords(const OperationEvent& event);

}  // namespace wqj5
