#include "engine/firmware_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "firmware_folder.h"

namespace wqj5 {
namespace {

namespace fs = std::filesystem;
using testing_support::FirmwareFolder;

TEST(FirmwareSource, ReadsAFolderAndNamesEachFileAtFault) {
  struct Case {
    std::string name;
    std::function<void(const FirmwareFolder&)> breakIt;
    std::string problem;  // "" = the set loads; else the text names the file and reason
    bool skipAsRoot = false;
  };
  const Case cases[] = {
      {"sound", [](const FirmwareFolder&) {}, ""},
      {"missing", [](const FirmwareFolder& f) { fs::remove(f.file(145)); }, "145.bin: not found"},
      {"short", [](const FirmwareFolder& f) { fs::resize_file(f.file(143), 1000); },
       "143.bin: 1000 bytes, expected 1048576"},
      {"empty", [](const FirmwareFolder& f) { fs::resize_file(f.file(142), 0); },
       "142.bin: 0 bytes, expected 131072"},
      {"huge", [](const FirmwareFolder& f) { fs::resize_file(f.file(143), uint64_t{1} << 34); },
       "143.bin: 17179869184 bytes, expected 1048576"},
      {"one byte long", [](const FirmwareFolder& f) { fs::resize_file(f.file(148), 0x9B001); },
       "148.bin: 634881 bytes, expected 634880"},
      {"a folder",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(144));
         fs::create_directory(f.file(144));
       },
       "144.bin: is a folder"},
      {"a symbolic link loop",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(147));
         fs::create_symlink(f.file(147), f.file(147));
       },
       "147.bin: is a loop of symbolic links"},
      {"a FIFO",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(147));
         ASSERT_EQ(::mkfifo(f.file(147).c_str(), 0600), 0);
       },
       "147.bin: is not a regular file"},
      {"unreadable", [](const FirmwareFolder& f) { fs::permissions(f.file(143), fs::perms::none); },
       "143.bin: cannot be read: permission denied", true},
      {"bad trailer",
       [](const FirmwareFolder& f) {
         auto bytes = f.Read(145);
         bytes[bytes.size() - 20] = 0;
         f.Write(145, bytes);
       },
       "145.bin: malformed trailer: trailer bytes 4 to 15 are not all FF"},
      {"another maker's tag",
       [](const FirmwareFolder& f) {
         auto bytes = f.Read(143);
         bytes.back() = 'x';
         f.Write(143, bytes);
       },
       "143.bin: malformed trailer: maker tag"},
  };
  for (const Case& c : cases) {
    if (c.skipAsRoot && ::geteuid() == 0) continue;  // root reads every file
    FirmwareFolder folder;
    c.breakIt(folder);
    const auto set = FirmwareSource::Folder(folder.path()).Load(kUpdatePlan);
    if (c.problem.empty()) {
      EXPECT_TRUE(set) << c.name << ": " << set.error();
    } else {
      ASSERT_FALSE(set) << c.name;
      EXPECT_NE(set.error().find(folder.path() + "/" + c.problem), std::string::npos)
          << c.name << ": " << set.error();
    }
  }
}

TEST(FirmwareSource, NamesAFolderThatIsNotThere) {
  const auto set = FirmwareSource::Folder("/nonexistent/wqj5").Load(kUpdatePlan);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "/nonexistent/wqj5: folder not found");
}

TEST(FirmwareSource, KnowsAStandInWhereverItComesFrom) {
  const FirmwareFolder maker;
  const FirmwareFolder generated("1.20", true);
  EXPECT_TRUE(FirmwareSource().Load(kUpdatePlan).value()->WritesStandIn(kUpdatePlan));
  EXPECT_TRUE(FirmwareSource::Folder(generated.path())
                  .Load(kUpdatePlan)
                  .value()
                  ->WritesStandIn(kUpdatePlan));
  EXPECT_FALSE(
      FirmwareSource::Folder(maker.path()).Load(kUpdatePlan).value()->WritesStandIn(kUpdatePlan));
}

TEST(FirmwareSource, HoldsWhatItReadWhenTheFileChanges) {
  const FirmwareFolder folder;
  const auto before = folder.Read(143);
  const auto set = FirmwareSource::Folder(folder.path()).Load(kUpdatePlan);
  ASSERT_TRUE(set);
  folder.Write(143, std::vector<uint8_t>(10, 0));
  const ImageView held = set.value()->Locate(143);
  EXPECT_EQ(std::vector<uint8_t>(held.bytes, held.bytes + held.size), before);
}

}  // namespace
}  // namespace wqj5
