/*
 * Builds the report on the firmware images from real folders on disk and looks for the lines it
 * must hold. Each case alters a fresh set of image files, then hands the report both the folder
 * choice and a source reading the same folder. Further tests cover a choice that found no folder,
 * and the section as it stands within the window's report.
 */
#include "app/shared/records/image_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/window/window_records.h"
#include "tests/app/memory_history_store.h"
#include "tests/engine/firmware_folder.h"

namespace wqj5 {
namespace {

using testing_support::FirmwareFolder;

// The choice the programs would make with `folder` given by --firmware.
wqj5::FirmwareFolder Given(const std::string& folder) {
  // Needs the qualified name: in this namespace the plain FirmwareFolder is the test's helper that
  // holds files, not the choice.
  wqj5::FirmwareFolder choice;
  choice.folder = folder;
  choice.installFolder = "~/.local/share/wqj5-updater/firmware";
  // Marked as existing without a look at the disk, so the folder passed in should be there.
  choice.lookedAt.push_back({"--firmware", folder, true});
  return choice;
}

TEST(FirmwareImagesReport, NamesTheFoldersTheFilesAndWhatIsWrong) {
  struct Case {
    const char* name;
    // Applied to the new folder before the report is made; an empty one leaves the set as it was
    // created.
    std::function<void(const FirmwareFolder&)> change;
    // Pieces rather than whole lines where the text varies: the folder's path would stand between
    // "  --firmware " and ": a folder, taken".
    std::vector<std::string> lines;  // each must be in the report
  };
  const Case cases[] = {
      {"a set that may be written",
       [](const FirmwareFolder&) {},
       {"  --firmware ", ": a folder, taken\n", "  142.bin: 131072 bytes, stamp \"1.00\"\n",
        "  143.bin: 1048576 bytes, stamp \"1.30\"\n", "An update would write them.\n"}},
      {"one file short and one missing: each is named",
       [](const FirmwareFolder& f) {
         // 1000 bytes against the expected 1048576. With 142 removed as well, the report has to go
         // on past the first fault it meets.
         f.Write(143, std::vector<uint8_t>(1000));
         std::filesystem::remove(f.file(142));
       },
       {"  143.bin: 1000 bytes, stamp \"", ", expected 1048576\n",
        "  142.bin: ", "An update refuses them:\n"}},
      {"a folder in place of an image",
       [](const FirmwareFolder& f) {
         // The file goes first, since a directory cannot be created under a name that a file still
         // has.
         std::filesystem::remove(f.file(145));
         std::filesystem::create_directory(f.file(145));
       },
       {"  145.bin: ", "An update refuses them:\n"}},
      {"stand-ins",
       [](const FirmwareFolder& f) {
         for (const ImageSpec& listed : kImageSpecs) {
           auto image = f.Read(listed.resourceId);
           MarkAsStandIn(image);
           // The mark is made on the bytes in memory and reaches the folder through this write.
           f.Write(listed.resourceId, image);
         }
       },
       {", a stand-in (not firmware)\n",
        "They are stand-ins, not firmware: an update refuses "
        "them. The maker's images go in ~/.local/"}},
  };
  for (const Case& c : cases) {
    const FirmwareFolder folder;
    c.change(folder);
    // Both arguments must name the same folder, or the folder lines and the image lines would
    // speak of different places.
    const std::string report = FirmwareImagesReport(
        Given(folder.path()), FirmwareSource::Folder(folder.path())
                                  .SetInstallFolder("~/.local/share/wqj5-updater/firmware"));
    for (const std::string& line : c.lines)
      EXPECT_NE(report.find(line), std::string::npos) << c.name << ": " << line << "\n" << report;
  }
}

TEST(FirmwareImagesReport, WithNoFolderThereTheProgramsOwnImagesAreNamed) {
  // The chosen folder stays empty, and the source below is given no folder either.
  wqj5::FirmwareFolder choice;
  choice.lookedAt.push_back({"", "/nonexistent/a", false});
  choice.lookedAt.push_back({"", "/nonexistent/b", false});
  const std::string report = FirmwareImagesReport(choice, FirmwareSource());
  // Searched for as one string, so the two folders must stand in the order they were looked at,
  // with nothing between them.
  EXPECT_NE(report.find("  /nonexistent/a: not a folder\n  /nonexistent/b: not a folder\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("the images built into the program are taken"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  148.bin: "), std::string::npos) << report;
}

// The window's report has the section where the window was told where it looked, and says
// otherwise that it did not look (the demos, which write their stand-ins).
TEST(FirmwareImagesReport, TheWindowsReportHasItWhereTheWindowLooked) {
  ProgramRecords records(std::make_unique<MemoryStore>(), "", "wqj5-updater test", "");
  WindowReportInput input;
  // Has to come before input.images is filled, as it checks the text for an input without it.
  EXPECT_NE(
      WindowReport(records, input).find("== Firmware images ==\n  not looked at by this program\n"),
      std::string::npos);
  const FirmwareFolder folder;
  input.images = FirmwareImagesReport(Given(folder.path()), FirmwareSource::Folder(folder.path()));
  // The images' text must follow its heading directly and unchanged.
  EXPECT_NE(WindowReport(records, input).find("== Firmware images ==\n" + input.images),
            std::string::npos)
      << input.images;
}

}  // namespace
}  // namespace wqj5
