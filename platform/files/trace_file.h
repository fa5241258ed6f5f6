// A file that trace lines are written to, one write each, so that a crash or a kill keeps every
// line written before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/outcome.h"

namespace wqj5::platform {

class TraceFile {
 public:
  // Creates or truncates `path` (on Linux with mode 0600; a symbolic link, or on Windows any
  // reparse point, is refused; on Windows nobody else may write it while it is open). Fails,
  // saying why, when it cannot be opened.
  // With `createNew`, a file that exists already is refused instead (a name of the ring's that
  // another program took). While it is open, the file is marked as in use (InUse).
  static Outcome<std::unique_ptr<TraceFile>, std::string> Open(const std::string& path,
                                                               bool createNew = false);
  // Whether a program that runs has the trace at `path` open. On Windows an open trace cannot be
  // removed at all, and this says false.
  static bool InUse(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Writes the whole of `bytes`; a failure (a full disk) loses them quietly.
  void Write(const std::string& bytes);

 private:
  explicit TraceFile(intptr_t file) : file_(file) {}
  const intptr_t file_;  // the file's descriptor or handle
};

}  // namespace wqj5::platform
