#include "engine/firmware_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "file_kinds.h"
#include "firmware_folder.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

namespace fs = std::filesystem;
using testing_support::FirmwareFolder;

// Each case damages one image of a fresh folder and leaves the others sound, so the expected line
// can come only from the file it names.
TEST(FirmwareSource, ReadsAFolderAndNamesEachFileAtFault) {
  struct Case {
    std::string name;
    // False when this system (or this user) cannot make the fault: the case is left out.
    std::function<bool(const FirmwareFolder&)> breakIt;
    std::string problem;  // "" = the set loads; else the text names the file and reason
  };
  const Case cases[] = {
      {"sound", [](const FirmwareFolder&) { return true; }, ""},
      {"missing", [](const FirmwareFolder& f) { return fs::remove(f.file(145)); },
       "145.bin: not found"},
      {"short",
       [](const FirmwareFolder& f) {
         fs::resize_file(f.file(143), 1000);
         return true;
       },
       "143.bin: 1000 bytes, expected 1048576"},
      {"empty",
       [](const FirmwareFolder& f) {
         // An empty file is reported by its size like a short one, not as missing or unreadable.
         fs::resize_file(f.file(142), 0);
         return true;
       },
       "142.bin: 0 bytes, expected 131072"},
      {"huge",
       [](const FirmwareFolder& f) {
         // A file system without 64-bit sizes (Node's, under emscripten) cannot make it, nor
         // Wine on a disk with less room than that (refused as "File too large" with 13 GB free).
         std::error_code error;
         // The overload taking an error code does not throw, so a system that cannot make the file
         // leaves the case out instead of failing the test.
         fs::resize_file(f.file(143), uint64_t{1} << 34, error);
         return !error && fs::file_size(f.file(143)) == uint64_t{1} << 34;
       },
       "143.bin: 17179869184 bytes, expected 1048576"},
      {"one byte long",
       [](const FirmwareFolder& f) {
         // 0x9B001 is 634881, one byte over the listed 634880: a size has to match exactly, not
         // merely suffice.
         fs::resize_file(f.file(148), 0x9B001);
         return true;
       },
       "148.bin: 634881 bytes, expected 634880"},
      {"a folder",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(144));
         return fs::create_directory(f.file(144));
       },
       "144.bin: is a folder"},
      {"a symbolic link loop",
       [](const FirmwareFolder& f) {
         // The name must be free first, since making a link does not replace a file. The link then
         // points at itself, so following it never reaches a file.
         fs::remove(f.file(147));
         return testing_support::MakeSymbolicLink(f.file(147), f.file(147));
       },
       "147.bin: is a loop of symbolic links"},
      {"a FIFO",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(147));
         return testing_support::MakeFifo(f.file(147));
       },
       "147.bin: is not a regular file"},
      {"unreadable",
       [](const FirmwareFolder& f) { return testing_support::MakeUnreadable(f.file(143)); },
       "143.bin: cannot be read: permission denied"},
      {"bad trailer",
       [](const FirmwareFolder& f) {
         auto bytes = f.Read(145);
         // The length stays right, so the file gets past the size check and is refused for its
         // content. The byte 20 from the end lies within trailer bytes 4 to 15.
         bytes[bytes.size() - 20] = 0;
         f.Write(145, bytes);
         return true;
       },
       "145.bin: malformed trailer: trailer bytes 4 to 15 are not all FF"},
      {"another maker's tag",
       [](const FirmwareFolder& f) {
         auto bytes = f.Read(143);
         bytes.back() = 'x';
         f.Write(143, bytes);
         return true;
       },
       "143.bin: malformed trailer: maker tag"},
  };
  for (const Case& c : cases) {
    FirmwareFolder folder;
    if (!c.breakIt(folder)) continue;
    const auto set = FirmwareSource::Folder(folder.path()).Load(kUpdatePlan);
    if (c.problem.empty()) {
      // The text after << is evaluated only when the check fails, so a set that loaded is not
      // asked for its error.
      EXPECT_TRUE(set) << c.name << ": " << set.error();
    } else {
      ASSERT_FALSE(set) << c.name;
      // Joining the folder to "145.bin: not found" gives the file's full path followed by the
      // reason, so both are checked in one search.
      EXPECT_NE(set.error().find(platform::JoinPath(folder.path(), c.problem)), std::string::npos)
          << c.name << ": " << set.error();
    }
  }
}

TEST(FirmwareSource, NamesEveryFileAtFaultOnceAndAtOnce) {
  struct Case {
    std::string name;
    std::function<void(const FirmwareFolder&)> breakIt;
    std::vector<std::string> lines;  // the error's lines begin with these, in this order
  };
  const auto shortAll = [](const FirmwareFolder& f) {
    for (const ImageSpec& listed : kImageSpecs) fs::resize_file(f.file(listed.resourceId), 1000);
  };
  const Case cases[] = {
      {"a folder and a short file",
       [](const FirmwareFolder& f) {
         fs::remove(f.file(142));
         fs::create_directory(f.file(142));
         fs::resize_file(f.file(143), 1000);
       },
       {"142.bin: is a folder", "143.bin: 1000 bytes, expected 1048576"}},
      {"one missing among short files",
       [&](const FirmwareFolder& f) {
         // Shortening comes first: resize_file throws on a file that is not there.
         shortAll(f);
         fs::remove(f.file(142));
       },
       {"142.bin: not found", "143.bin: 1000 bytes", "144.bin: 1000 bytes", "145.bin: 1000 bytes",
        "147.bin: 1000 bytes", "148.bin: 1000 bytes"}},
      {"all six short",
       shortAll,
       {"142.bin: 1000 bytes", "143.bin: 1000 bytes", "144.bin: 1000 bytes", "145.bin: 1000 bytes",
        "147.bin: 1000 bytes", "148.bin: 1000 bytes"}},
  };
  for (const Case& c : cases) {
    const FirmwareFolder folder;
    c.breakIt(folder);
    const auto set = FirmwareSource::Folder(folder.path()).Load(kUpdatePlan);
    ASSERT_FALSE(set) << c.name;
    std::vector<std::string> lines;
    std::stringstream text(set.error());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // With one line expected per file, an equal count rules out a file named twice or left out. It
    // also has to stop the test here, as the loop below indexes both lists by the same number.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name << ":\n" << set.error();
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with(platform::JoinPath(folder.path(), c.lines[i])))
          << c.name << ":\n"
          << set.error();
  }
}

TEST(FirmwareSource, NamesAFolderThatIsNotThere) {
  // A missing folder gives a single line of its own, not a "not found" for each image in it.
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
  // Ten zero bytes differ from the image in both length and content, so a set that went back to
  // the file would fail the comparison.
  folder.Write(143, std::vector<uint8_t>(10, 0));
  const ImageView held = set.value()->Locate(143);
  EXPECT_EQ(std::vector<uint8_t>(held.bytes, held.bytes + held.size), before);
}

}  // namespace
}  // namespace wqj5
