// A trace for support: one line per thing that happened, each with the time in milliseconds since
// the trace began (monotonic). Every line goes to the file by itself with one write, so a crash or
// a kill keeps every line written before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace wqj5::platform {

class TraceLog {
 public:
  // Creates or truncates `path` (on Linux with mode 0600; a symbolic link, or on Windows any
  // reparse point, is refused; on Windows nobody else may write it while it is open). Fails,
  // saying why, when it cannot be opened.
  static Outcome<std::unique_ptr<TraceLog>, std::string> Open(const std::string& path);
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Writes "<ms> <text>" as one line; from any thread.
  void Line(std::string_view text);
  // Whether long messages are written whole rather than as head, length and CRC.
  bool full() const { return full_; }
  void SetFull(bool full) { full_ = full; }

 private:
  explicit TraceLog(intptr_t file);
  // Writes the whole line to the file; a failure ends the trace quietly, never the operation.
  void Write(const std::string& line);

  const intptr_t file_;  // the file's descriptor or handle
  const std::chrono::steady_clock::time_point start_;
  bool full_ = false;
  std::mutex mutex_;
};

}  // namespace wqj5::platform
