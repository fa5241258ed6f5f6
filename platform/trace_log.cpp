/*
 * Writes time-stamped lines to a file descriptor that Open creates and the TraceLog owns until its
 * destructor closes it; each line is built in memory first, then written under mutex_.
 */
#include "platform/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wqj5::platform {

Outcome<std::unique_ptr<TraceLog>, std::string> TraceLog::Open(const std::string& path) {
  // An existing file is emptied. O_NOFOLLOW makes a symbolic link as the last path component fail
  // with ELOOP.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno)));
  return std::unique_ptr<TraceLog>(new TraceLog(fd));
}

TraceLog::TraceLog(int fd) : fd_(fd), start_(std::chrono::steady_clock::now()) {}

TraceLog::~TraceLog() { ::close(fd_); }

void TraceLog::Line(std::string_view text) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  // Milliseconds since the trace was opened, with three decimals: 1234567 microseconds print as
  // "1234.567 ".
  char stamp[32];
  const int n =
      std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed % 1000));
  std::string line;
  line.reserve(static_cast<size_t>(n) + text.size() + 1);
  line.append(stamp, static_cast<size_t>(n));
  // One event, one line: line breaks and other controls (a stamp may hold any byte) are escaped.
  for (const char ch : text) {
    // A plain char may be signed; without the cast 0xF0 could be negative and would not print as
    // \xF0.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      line += ch;
    } else if (ch == '\n') {
      line += "\\n";
    } else if (ch == '\t') {
      line += "\\t";
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    }
  }
  line.push_back('\n');
  // Held until the whole line is out: write may take only part of it, and another thread's line
  // could otherwise land in between.
  std::lock_guard lock(mutex_);
  for (size_t done = 0; done < line.size();) {
    const ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A full disk or the like ends the trace, never the operation.
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace wqj5::platform
