// How a run of wqj5 ends when it ends before its units' own lines: the owner's line on stderr,
// and with --json an error object and the summary on stdout, so that a script that reads
// stdout always reads JSON, whatever happened.
#pragma once

#include <string>
#include <vector>

namespace wqj5 {

struct CliFailure {
  const char* code;  // stable, for scripts: "usage", "images_unusable", "no_unit", ...
  std::string text;  // the owner's words, as stderr has them
  int exit;          // the exit code the run ends with
};

// The last line of a --json run: {"event": "summary", "units": [UNITS], "exit": EXIT}, each of
// `units` an object written already.
std::string SummaryJsonLine(const std::vector<std::string>& units, int exit);

// {"event": "error", "code": ..., "text": ..., "exit": ...} and {"event": "summary", "units": [],
// "exit": ...}, a line each.
std::string FailureJson(const CliFailure& failure);

// Writes `line` (the whole line, its "wqj5: " and line break included) on stderr and, with
// `json`, the failure's JSON lines on stdout; returns the exit code.
int SayFailure(const CliFailure& failure, bool json, const std::string& line);
// The same, the line on stderr being "wqj5: TEXT" on one line, escaped for a terminal.
int SayFailure(const CliFailure& failure, bool json);

}  // namespace wqj5
