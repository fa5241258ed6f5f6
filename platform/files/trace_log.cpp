/*
 * Turns each event into one stamped, escaped line and passes it to the trace's own file, the ring,
 * or both. Stamped builds the text without the lock; the mutex then covers both writes, so lines
 * reach the file and the ring in the same order. The ring takes its own mutex inside this one and
 * never calls back here, which keeps the lock order fixed.
 */
#include "platform/files/trace_log.h"

#include <cstdio>

namespace wqj5::platform {

TraceLog::TraceLog(std::unique_ptr<TraceFile> file)
    : file_(std::move(file)), start_(std::chrono::steady_clock::now()) {}

Outcome<std::unique_ptr<TraceLog>, std::string> TraceLog::Open(const std::string& path) {
  auto file = TraceFile::Open(path);
  if (!file) return Fail(file.error());
  return std::unique_ptr<TraceLog>(new TraceLog(std::move(file.value())));
}

std::unique_ptr<TraceLog> TraceLog::WithoutFile() {
  return std::unique_ptr<TraceLog>(new TraceLog(nullptr));
}

std::string TraceLog::Stamped(std::string_view text) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  char stamp[32];
  // 1234567 microseconds become "1234.567 "; the remainder is padded to three digits, so 5
  // microseconds read "0.005 ".
  const int n =
      std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed % 1000));
  std::string line;
  line.reserve(static_cast<size_t>(n) + text.size() + 1);
  line.append(stamp, static_cast<size_t>(n));
  // One event, one line: line breaks and other controls (a stamp may hold any byte) are escaped.
  for (const char ch : text) {
    // Without the cast a signed char holding 0xC3 would widen to a negative number, and %02X would
    // yield FFFFFFC3, cut to \xFF by the buffer below.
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
  return line;
}

void TraceLog::Line(std::string_view text) {
  const std::string line = Stamped(text);
  std::lock_guard lock(mutex_);
  if (file_) file_->Write(line);
  if (ring_ != nullptr) ring_->Write(line);
}

void TraceLog::Line(std::string_view text, std::string_view ringText) {
  const std::string line = Stamped(text);
  // ring_ is read before the lock is taken, which relies on SetRing coming before the first line.
  const std::string ringLine = ring_ != nullptr ? Stamped(ringText) : std::string();
  std::lock_guard lock(mutex_);
  if (file_) file_->Write(line);
  if (ring_ != nullptr) ring_->Write(ringLine);
}

}  // namespace wqj5::platform
