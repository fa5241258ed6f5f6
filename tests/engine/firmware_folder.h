// A scratch folder holding a well-formed set of images as the maker's would be (no stand-in
// mark), removed when it goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/images/firmware_check.h"

namespace wqj5::testing_support {

class FirmwareFolder {
 public:
  // MAIN carries `mainStamp`; `markAsStandIn` writes what the generator writes.
  explicit FirmwareFolder(const std::string& mainStamp = "1.30", bool markAsStandIn = false) {
    // A folder of its own, made anew: test programs that run at once never share one, even
    // where they share a process id (under Node every program is 42).
    static int serial = 0;
    std::random_device entropy;
    do {
      path_ = std::filesystem::path(::testing::TempDir()) /
              ("wqj5-firmware-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) +
               "-" + std::to_string(entropy()));
    } while (!std::filesystem::create_directory(path_));
    for (const ImageSpec& listed : kImageSpecs) {
      auto image = GenerateImage(listed.size, listed.resourceId == 143 ? mainStamp : listed.stamp,
                                 listed.resourceId + 1000);
      if (markAsStandIn) MarkAsStandIn(image);
      Write(listed.resourceId, image);
    }
  }
  ~FirmwareFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  FirmwareFolder(const FirmwareFolder&) = delete;
  FirmwareFolder& operator=(const FirmwareFolder&) = delete;

  std::string path() const { return path_.string(); }
  std::filesystem::path file(uint32_t id) const { return path_ / (std::to_string(id) + ".bin"); }
  void Write(uint32_t id, const std::vector<uint8_t>& bytes) const {
    std::filesystem::remove(file(id));
    std::ofstream out(file(id), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read(uint32_t id) const {
    std::ifstream in(file(id), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace wqj5::testing_support
