/*
 * Loads the flash image once at start and then keeps an open stream through which changes are
 * written in place. Failures come back as a reason or as false.
 */
#include "emulator/flash_file.h"

#include "engine/firmware_catalog.h"
#include "platform/files/bounded_file.h"
#include "platform/files/file_paths.h"

namespace wqj5::emulator {

Outcome<std::optional<std::vector<uint8_t>>, std::string> LoadFlashFile(const std::string& path) {
  platform::BoundedRead read = platform::ReadBoundedFile(path, kFlashSize);
  const std::string wrong = "is not a flash file of " + std::to_string(kFlashSize) + " bytes";
  switch (read.outcome) {
    case platform::BoundedRead::Outcome::kMissing:
      // Only a path with nothing at it counts as a fresh start; anything else there gives the
      // reason, so it is not overwritten.
      if (!platform::PathExists(path)) return std::optional<std::vector<uint8_t>>();
      return Fail(read.reason);
    case platform::BoundedRead::Outcome::kTooLarge:
      return Fail(wrong);
    case platform::BoundedRead::Outcome::kFailed:
      return Fail(read.reason);
    case platform::BoundedRead::Outcome::kRead:
      break;
  }
  if (read.bytes.size() != kFlashSize) return Fail(wrong);
  return std::optional<std::vector<uint8_t>>(std::move(read.bytes));
}

Outcome<FlashFile, std::string> FlashFile::Open(const std::string& path,
                                                std::span<const uint8_t> flash, bool create) {
  // With `in` the existing content is kept and a missing file fails; `trunc` creates the file or
  // empties it.
  const auto mode = std::ios::binary | std::ios::out | (create ? std::ios::trunc : std::ios::in);
  std::fstream file(platform::PathFromUtf8(path), mode);
  if (!file) return Fail(std::string("cannot be written"));
  FlashFile opened(std::move(file));
  if (create && !opened.Write(0, flash)) return Fail(std::string("cannot be written"));
  return opened;
}

bool FlashFile::Write(uint32_t address, std::span<const uint8_t> bytes) {
  file_.seekp(static_cast<std::streamoff>(address));
  file_.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  file_.flush();
  // A failed stream stays failed, so after one error every later Write returns false too.
  return static_cast<bool>(file_);
}

}  // namespace wqj5::emulator
