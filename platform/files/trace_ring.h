// The traces of the last few operations, kept whether or not a trace was asked for, so that a
// failure can be looked at after the fact: each trace in a file of its own in a folder, named by
// when it began (the oldest removed beyond a count), or, without a folder (the page), in memory.
// A trace begins with the first operation and ends with the last of those that overlap, or, while
// held, at the end of the program's run. Lines heard between traces (the port lists, the search for
// units) are kept, the last of them, for the head of the next trace.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/trace_file.h"

namespace wqj5::platform {

struct KeptTrace {
  std::string name;  // the file's name, or "trace N" in memory
  std::string text;
};

class TraceRing {
 public:
  static constexpr size_t kKeep = 8;
  static constexpr size_t kMaxBytes = size_t{512} * 1024;

  // Keeps the traces in `folder`, which must exist; with an empty one, in memory.
  explicit TraceRing(std::string folder, size_t keep = kKeep, size_t maxBytes = kMaxBytes);
  ~TraceRing();
  TraceRing(const TraceRing&) = delete;
  TraceRing& operator=(const TraceRing&) = delete;

  // The first line of every trace (the program, its version, its arguments).
  void SetHeader(std::string header);
  // An operation begins. Returns where its trace is: the file's path, "trace N" in memory, or
  // empty when the file cannot be made (the operation goes on untraced here).
  std::string Begin();
  // An operation has ended.
  void End();
  // While held, a trace that began stays open until the hold ends.
  void Hold(bool on);
  // One line, stamped and ending with a line break; from any thread.
  void Write(const std::string& line);

  // The traces kept in memory, oldest first.
  std::vector<KeptTrace> Kept() const;
  // The traces kept in `folder`, oldest first, each read up to `maxBytes`.
  static std::vector<KeptTrace> ReadFolder(const std::string& folder,
                                           size_t maxBytes = 2 * kMaxBytes);

 private:
  void OpenNext();
  void Close();
  void Put(const std::string& line);
  // The oldest traces past the ring's count, but `own` (the one just begun) and those in use.
  void RemoveOldFiles(const std::string& own);

  const std::string folder_;
  const size_t keep_;
  const size_t maxBytes_;
  mutable std::mutex mutex_;
  std::string header_;
  int operations_ = 0;
  bool held_ = false;
  bool open_ = false;
  std::string where_;
  std::unique_ptr<TraceFile> file_;
  std::deque<KeptTrace> memory_;
  size_t written_ = 0;
  // Past the bound, the last lines, written when the trace ends.
  std::deque<std::string> tail_;
  size_t tailBytes_ = 0;
  size_t leftOut_ = 0;
  // The last lines heard while no trace was open.
  std::deque<std::string> before_;
  unsigned sequence_ = 0;
};

}  // namespace wqj5::platform
