#include "platform/files/trace_log.h"

#include <cstdio>

namespace wqj5::platform {

TraceLog::TraceLog(intptr_t file) : file_(file), start_(std::chrono::steady_clock::now()) {}

void TraceLog::Line(std::string_view text) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  char stamp[32];
  const int n =
      std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed % 1000));
  std::string line;
  line.reserve(static_cast<size_t>(n) + text.size() + 1);
  line.append(stamp, static_cast<size_t>(n));
  // One event, one line: line breaks and other controls (a stamp may hold any byte) are escaped.
  for (const char ch : text) {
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
  std::lock_guard lock(mutex_);
  Write(line);
}

}  // namespace wqj5::platform
