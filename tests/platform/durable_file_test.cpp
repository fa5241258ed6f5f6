#include "platform/files/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_kinds.h"
#include "platform/files/file_paths.h"

namespace wqj5::platform {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file replaced whole (a report saved over the owner's file, the history past its bound) is
// written under a name of its own beside it: a file of the owner's that bears the name the
// program might have chosen ("report.txt.new") is left as it was, and nothing else stays behind.
TEST(DurableFile, AReplacementLeavesTheFilesBesideItAsTheyWere) {
  const fs::path folder = testing_support::NewScratchFolder("wqj5-durable-");
  const fs::path file = folder / "report.txt";
  std::ofstream(file) << "the owner's old report";
  std::ofstream(folder / "report.txt.new") << "the owner's own file";
  ASSERT_TRUE(ReplaceDurably(Utf8FromPath(file), "the new report"));
  EXPECT_EQ(Contents(file), "the new report");
  EXPECT_EQ(Contents(folder / "report.txt.new"), "the owner's own file");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2U);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace wqj5::platform
