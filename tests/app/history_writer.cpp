// Test helper: another program adding records to a history file, as each program does.
//   history_writer PATH TAG COUNT BOUND
// adds COUNT records (their text "TAG N", N from 0) to the history at PATH, which it keeps
// within BOUND bytes; prints "added N" with the number whose Add said done, then waits for its
// standard input to close.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shared/records/history.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  wqj5::HistoryFile file(argv[1]);
  wqj5::History history(file, static_cast<size_t>(std::atol(argv[4])));
  const int count = std::atoi(argv[3]);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    wqj5::HistoryRecord record;
    record.when = "2026-12-20T08:40:12Z";
    record.program = "history_writer";
    record.operation = "version_check";
    record.unit = 1;
    record.result = "reported";
    record.text = std::string(argv[2]) + " " + std::to_string(i);
    const auto done = history.Add(record);
    if (done) {
      ++added;
    } else {
      std::fprintf(stderr, "history_writer: %s\n", done.error().c_str());
    }
  }
  std::printf("added %d\n", added);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
