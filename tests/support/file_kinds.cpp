#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "file_kinds.h"

namespace wqj5::testing_support {

std::filesystem::path NewScratchFolder(const std::string& prefix) {
  static std::atomic<int> serial{0};
  // The time tells apart the folders of test programs that run at once; a folder that exists
  // already is someone else's, and the next name is tried.
  std::filesystem::path folder;
  do {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = std::filesystem::path(::testing::TempDir()) /
             (prefix + std::to_string(now) + "-" + std::to_string(++serial));
  } while (!std::filesystem::create_directory(folder));
  return folder;
}

}  // namespace wqj5::testing_support
