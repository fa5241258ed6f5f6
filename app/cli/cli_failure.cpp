/*
 * Reports a run that ends early: a line for people goes to stderr first, then, when JSON is asked
 * for, an error object and a summary without units go to stdout, and the exit code comes back to
 * the caller.
 */
#include "app/cli/cli_failure.h"

#include <cstdio>

#include "app/shared/text/json_writer.h"
#include "app/shared/text/text_escaping.h"

namespace wqj5 {

std::string SummaryJsonLine(const std::vector<std::string>& units, int exit) {
  return JsonObject()
      .Text("event", "summary")
      .Raw("units", JsonArray(units))
      .Number("exit", exit)
      .Line();
}

std::string FailureJson(const CliFailure& failure) {
  return JsonObject()
             .Text("event", "error")
             .Text("code", failure.code)
             .Text("text", failure.text)
             .Number("exit", failure.exit)
             .Line() +
         SummaryJsonLine({}, failure.exit);
}

int SayFailure(const CliFailure& failure, bool json, const std::string& line) {
  std::fputs(line.c_str(), stderr);
  if (json) {
    std::fputs(FailureJson(failure).c_str(), stdout);
    // Pushes both JSON lines out now, since stdout is buffered when it is a pipe or a file.
    std::fflush(stdout);
  }
  return failure.exit;
}

int SayFailure(const CliFailure& failure, bool json) {
  return SayFailure(failure, json, "wqj5: " + TerminalText(failure.text) + "\n");
}

}  // namespace wqj5
