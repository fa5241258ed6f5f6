// The emulated device's flash kept in a file: loaded when the device comes up, written through as
// it changes, so that an emulator that is killed has lost power with its flash as it was.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/outcome.h"

namespace wqj5::emulator {

// What the file at `path` holds: its kFlashSize bytes; nothing when there is no file there;
// the reason when something is there that is not a flash file (another size, a folder, a file
// that cannot be read).
Outcome<std::optional<std::vector<uint8_t>>, std::string> LoadFlashFile(const std::string& path);

class FlashFile {
 public:
  // Opens `path` for writing through, creating it with `flash` in it when `create`; the reason
  // when that fails.
  static Outcome<FlashFile, std::string> Open(const std::string& path,
                                              std::span<const uint8_t> flash, bool create);

  // Writes `bytes` at `address` and hands them to the system; false when that failed.
  bool Write(uint32_t address, std::span<const uint8_t> bytes);

 private:
  explicit FlashFile(std::fstream file) : file_(std::move(file)) {}
  std::fstream file_;
};

}  // namespace wqj5::emulator
