/*
 * Builds the failure results and runs the bounded read loop, leaving the actual reading to a
 * callback so that it does not depend on the system.
 */
#include <utility>
#include <vector>

#include "platform/files/bounded_file_parts.h"

namespace wqj5::platform {

BoundedRead BoundedFailure(BoundedRead::Outcome outcome, std::string reason) {
  BoundedRead r;
  r.outcome = outcome;
  r.reason = std::move(reason);
  return r;
}

BoundedRead BoundedTooLarge(uint64_t size) {
  BoundedRead r;
  r.outcome = BoundedRead::Outcome::kTooLarge;
  r.size = size;
  return r;
}

// The callback must write no more than `room` bytes, and must give a text with any failure.
BoundedRead ReadUpToBound(size_t maxBytes,
                          const std::function<ReadChunk(uint8_t* into, size_t room)>& read) {
  std::vector<uint8_t> bytes(maxBytes + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ReadChunk chunk = read(bytes.data() + filled, bytes.size() - filled);
    // Checked before the byte count: a failed chunk with 0 bytes would otherwise pass for the end
    // of the file.
    if (!chunk.failure.empty())
      return BoundedFailure(BoundedRead::Outcome::kFailed, "cannot be read: " + chunk.failure);
    if (chunk.bytes == 0) break;
    filled += chunk.bytes;
  }
  // A bound of 100 allows 101 bytes in; the 101st makes the file too large.
  if (filled > maxBytes) return BoundedTooLarge(filled);
  bytes.resize(filled);
  bytes.shrink_to_fit();
  BoundedRead result;
  result.outcome = BoundedRead::Outcome::kRead;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace wqj5::platform
