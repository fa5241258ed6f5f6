// What the systems' bounded readers share: the outcomes they give, and the read up to the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/bounded_file.h"

namespace wqj5::platform {

BoundedRead BoundedFailure(BoundedRead::Outcome outcome, std::string reason);
BoundedRead BoundedTooLarge(uint64_t size);

// One read of the file: the bytes it gave (0 at the end), or why it failed.
struct ReadChunk {
  size_t bytes = 0;
  std::string failure;  // empty when the read succeeded
};

// Reads with `read` until the end or one byte past `maxBytes` (which tells a file that grew while
// being read).
BoundedRead ReadUpToBound(size_t maxBytes,
                          const std::function<ReadChunk(uint8_t* into, size_t room)>& read);

}  // namespace wqj5::platform
