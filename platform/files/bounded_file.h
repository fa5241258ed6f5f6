// Reads a whole regular file into memory with an upper bound, so that a bad path (a folder, a
// device node, a FIFO, a symbolic link loop, a huge file) gives a reason instead of a hang, a
// crash or memory spent on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wqj5::platform {

struct BoundedRead {
  enum class Outcome { kRead, kMissing, kTooLarge, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::vector<uint8_t> bytes;  // kRead: the file's bytes
  uint64_t size = 0;           // kTooLarge: the size seen (at least the bound + 1)
  std::string reason;          // kMissing and kFailed: why, in words
};

// Reads at most `maxBytes` bytes of the regular file at `path`; a file larger than that (or
// one that grows past it while being read) is kTooLarge and its bytes are not kept.
BoundedRead ReadBoundedFile(const std::string& path, size_t maxBytes);

}  // namespace wqj5::platform
