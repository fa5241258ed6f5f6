// A trace for support: one line per thing that happened, each with the time in milliseconds since
// the trace began (monotonic). Every line goes to the trace's file by itself with one write, so a
// crash or a kill keeps every line written before it, and to the ring of the last operations'
// traces, where there is one.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files/trace_file.h"
#include "platform/files/trace_ring.h"
#include "platform/outcome.h"

namespace wqj5::platform {

class TraceLog {
 public:
  // A trace into the file at `path`, created or truncated as TraceFile::Open says. Fails, saying
  // why, when it cannot be opened.
  static Outcome<std::unique_ptr<TraceLog>, std::string> Open(const std::string& path);
  // A trace with no file of its own: its lines go to the ring only.
  static std::unique_ptr<TraceLog> WithoutFile();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Writes "<ms> <text>" as one line; from any thread.
  void Line(std::string_view text);
  // The same, with `ringText` in the ring instead: a long message's whole bytes go to the file
  // that asked for them, its head and CRC to the ring.
  void Line(std::string_view text, std::string_view ringText);
  // Whether long messages are written whole rather than as head, length and CRC.
  bool full() const { return full_; }
  void SetFull(bool full) { full_ = full; }
  // The ring that every line goes to as well; must outlive the trace. Set before the first line.
  void SetRing(TraceRing* ring) { ring_ = ring; }
  TraceRing* ring() const { return ring_; }

 private:
  explicit TraceLog(std::unique_ptr<TraceFile> file);
  std::string Stamped(std::string_view text) const;

  const std::unique_ptr<TraceFile> file_;
  const std::chrono::steady_clock::time_point start_;
  bool full_ = false;
  TraceRing* ring_ = nullptr;
  std::mutex mutex_;
};

}  // namespace wqj5::platform
