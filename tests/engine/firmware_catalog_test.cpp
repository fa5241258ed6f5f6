/*
 * Checks the built-in firmware images, the flash regions they fill, the version text read from
 * them and the checker that lists a set's faults. Images come in through an ImageLocator, a
 * function from a resource id to a view of bytes, so a test can count lookups, find nothing or
 * serve damaged images. The last 32 bytes of an image are its trailer: four stamp characters,
 * twelve FF bytes and a sixteen-character tag.
 */
#include "engine/firmware_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/images/firmware_check.h"

namespace wqj5 {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(EmbeddedImages, AreThereWithTheListedSizesAndStamps) {
  for (const ImageSpec& listed : kImageSpecs) {
    const ImageView image = LocateImage(listed.resourceId);
    ASSERT_TRUE(image) << listed.resourceId;
    EXPECT_EQ(image.size, listed.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes + image.size - 32), 4),
              listed.stamp);
  }
  EXPECT_FALSE(LocateImage(146));
  EXPECT_TRUE(CheckFirmwareImages(LocateImage).empty());
}

TEST(FlashMap, EachImageFillsItsRegionAndRegionsDoNotOverlap) {
  std::vector<std::pair<uint32_t, uint32_t>> regions;
  for (const FirmwareComponent& c : kFirmwareComponents) {
    const ImageView image = LocateImage(c.resourceId);
    // The stamp opens the 32-byte trailer, so the region ends 32 bytes past the stamp's address
    // and starts one image size before that.
    const uint32_t end = c.stampAddress + 32;
    // Both values are unsigned: an image larger than its end address would wrap the subtraction
    // below to a huge start.
    ASSERT_GE(end, image.size);
    regions.emplace_back(end - image.size, end);
  }
  // Once the regions are sorted by start, comparing neighbours is enough to find an overlap. One
  // may end where the next begins, and gaps pass.
  std::sort(regions.begin(), regions.end());
  for (size_t i = 1; i < regions.size(); ++i) EXPECT_LE(regions[i - 1].second, regions[i].first);
  EXPECT_EQ(regions.back().second, kFlashSize);
}

TEST(ReadImageStamp, ShowsOnlyWhatThePlanWrites) {
  int lookups = 0;
  const ImageLocator counting = [&](uint32_t id) {
    ++lookups;
    return LocateImage(id);
  };
  const std::pair<int, std::string> cases[] = {{0, "    "}, {1, "    "}, {2, "    "},
                                               {3, "1.20"}, {4, "    "}, {5, "    "}};
  for (const auto& [index, text] : cases) {
    // No terminator is set here, so the string built below ends properly only if the call writes
    // one.
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(ReadImageStamp(index, out, kUpdatePlan, counting), 0) << index;
    EXPECT_EQ(std::string(out), text) << index;
  }
  // The count covers all six calls: the plan writes only index 3's image, and the other five give
  // blanks and 0 without a lookup.
  EXPECT_EQ(lookups, 1) << "looked up images that the plan does not write";

  char untouched[5] = {'x', 'x', 'x', 'x', '\0'};
  EXPECT_EQ(ReadImageStamp(6, untouched), -1);
  EXPECT_EQ(ReadImageStamp(-1, untouched), -1);
  EXPECT_STREQ(untouched, "xxxx");
}

TEST(ReadImageStamp, FollowsThePlanAndReportsAMissingImage) {
  // A plan that writes image 148 shows DSP's version; the erase row's 0 matches nothing.
  const UpdatePlanRow dspPlan[] = {{kPlanErase, 0x240000, 0x9B000, 0},
                                   {kPlanWrite, 0x240000, 0, 148}};
  char text[5];
  EXPECT_EQ(ReadImageStamp(4, text, dspPlan), 0);
  EXPECT_STREQ(text, "1.00");
  EXPECT_EQ(ReadImageStamp(3, text, dspPlan), 0);
  EXPECT_STREQ(text, "    ");

  // A planned image that cannot be found gives -1, unlike an unplanned one, which gives blanks and
  // 0.
  const ImageLocator none = [](uint32_t) { return ImageView{}; };
  EXPECT_EQ(ReadImageStamp(3, text, kUpdatePlan, none), -1);
  EXPECT_STREQ(text, "    ");

  // A stamp with a zero byte ends there.
  Bytes image = GenerateImage(0x100000, std::string("1\0.0", 4), 1);
  const ImageLocator zero = [&](uint32_t) { return ImageView{image.data(), 0x100000}; };
  EXPECT_EQ(ReadImageStamp(3, text, kUpdatePlan, zero), 0);
  EXPECT_STREQ(text, "1");
}

// A set of images built from the listed sizes and stamps, that each case then breaks.
struct ImageSet {
  std::map<uint32_t, Bytes> images;
  ImageSet() {
    for (const ImageSpec& s : kImageSpecs)
      images[s.resourceId] = GenerateImage(s.size, s.stamp, s.resourceId);
  }
  // The locator keeps a pointer to this set and its views point into the stored vectors, so the
  // set must outlive both, and replacing or erasing an image ends its views.
  ImageLocator locator() const {
    return [this](uint32_t id) {
      const auto it = images.find(id);
      if (it == images.end()) return ImageView{};
      return ImageView{it->second.data(), static_cast<uint32_t>(it->second.size())};
    };
  }
};

TEST(CheckFirmwareImages, NamesEachImageOrRowAtFault) {
  struct Case {
    std::string name;
    std::function<void(ImageSet&)> breakIt;
    std::vector<UpdatePlanRow> plan;
    std::vector<std::string> problems;
  };
  const std::vector<UpdatePlanRow> shipped(kUpdatePlan.begin(), kUpdatePlan.end());
  // The whole list is compared, so order and extra problems count. Missing image 143 is named
  // twice, as a listed image and by plan row 1; image 145, which no shipped row writes, only once.
  // Offsets count back from the image's size: size - 32 is the first stamp character, size - 20 is
  // trailer byte 12, within the FF bytes, and size - 1 is the tag's last character.
  const Case cases[] = {
      {"sound", [](ImageSet&) {}, shipped, {}},
      {"missing image", [](ImageSet& s) { s.images.erase(145); }, shipped, {"image 145: missing"}},
      {"missing planned image",
       [](ImageSet& s) { s.images.erase(143); },
       shipped,
       {"image 143: missing", "plan row 1: image 143 is missing"}},
      {"wrong size",
       [](ImageSet& s) { s.images[147] = GenerateImage(0x1000, "1.00", 1); },
       shipped,
       {"image 147: 4096 bytes, expected 151552"}},
      {"stamp not printable",
       [](ImageSet& s) { s.images[142][0x20000 - 32] = 0x01; },
       shipped,
       {"image 142: malformed trailer: its version stamp is not four printable characters"}},
      {"fill not FF",
       [](ImageSet& s) { s.images[144][0x100000 - 20] = 0x00; },
       shipped,
       {"image 144: malformed trailer: trailer bytes 4 to 15 are not all FF"}},
      {"tag not printable",
       [](ImageSet& s) { s.images[148][0x9B000 - 1] = 0x80; },
       shipped,
       {"image 148: malformed trailer: its maker tag is not sixteen printable characters"}},
      {"tags differ",
       [](ImageSet& s) { s.images[148][0x9B000 - 1] = 'x'; },
       shipped,
       {"image 148: malformed trailer: maker tag \"TAVO Corporatiox\" differs from \"TAVO "
        "Corporation\""}},
      {"write larger than its image",
       [](ImageSet&) {},
       {{kPlanErase, 0x140000, 0x100000, 0}, {kPlanWrite, 0x140000, 0x100001, 143}},
       {"plan row 1: writes 1048577 bytes of image 143, which has 1048576"}},
      {"erase under 4096 bytes",
       [](ImageSet&) {},
       {{kPlanErase, 0x140000, 4095, 0}, {kPlanWrite, 0x140000, 0, 143}},
       {"plan row 0: erases 4095 bytes, less than 4096"}},
  };
  for (const Case& c : cases) {
    ImageSet set;
    c.breakIt(set);
    EXPECT_EQ(CheckFirmwareImages(set.locator(), c.plan), c.problems) << c.name;
  }
}

}  // namespace
}  // namespace wqj5
