/*
 * Checks a set of images against the listed sizes, the trailer layout and the update plan, and
 * makes images that fit that layout. The check collects problems instead of stopping at the first,
 * so one run names each image and plan row at fault. It reaches the bytes through a locator, so
 * linked images and files go through the same tests. The generator writes the trailer that the
 * check expects, and the mark goes on afterwards as a separate step.
 */
#include "engine/images/firmware_check.h"

#include <algorithm>
#include <optional>

namespace wqj5 {
namespace {

bool Printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

bool AllPrintable(const uint8_t* p, uint32_t n) { return std::all_of(p, p + n, Printable); }

// What is wrong with an image's trailer, or nothing.
std::optional<std::string> TrailerProblem(const ImageView& image) {
  // The caller must have made sure that the image holds at least 32 bytes; otherwise this points
  // in front of it.
  const uint8_t* t = image.bytes + image.size - ImageTrailer::kSize;
  if (!AllPrintable(t + ImageTrailer::kStampOffset, ImageTrailer::kStampLength))
    return "its version stamp is not four printable characters";
  if (!std::all_of(t + ImageTrailer::kFillOffset,
                   t + ImageTrailer::kFillOffset + ImageTrailer::kFillLength,
                   [](uint8_t b) { return b == 0xFF; }))
    return "trailer bytes 4 to 15 are not all FF";
  if (!AllPrintable(t + ImageTrailer::kTagOffset, ImageTrailer::kTagLength))
    return "its maker tag is not sixteen printable characters";
  return std::nullopt;
}

}  // namespace

std::string DefaultImageName(uint32_t resourceId) { return "image " + std::to_string(resourceId); }

std::vector<std::string> CheckFirmwareImages(const ImageLocator& locate, UpdatePlan plan,
                                             const ImageNamer& nameOf) {
  std::vector<std::string> problems;
  std::string firstTag;
  for (const ImageSpec& listed : kImageSpecs) {
    const ImageView image = locate(listed.resourceId);
    const std::string name = nameOf(listed.resourceId);
    if (!image) {
      problems.push_back(name + ": missing");
      continue;
    }
    if (image.size != listed.size) {
      problems.push_back(name + ": " + std::to_string(image.size) + " bytes, expected " +
                         std::to_string(listed.size));
      // An image of the wrong size still has its trailer checked if it is long enough to have one,
      // so it can add two lines.
      if (image.size < ImageTrailer::kSize) continue;
    }
    if (const auto problem = TrailerProblem(image)) {
      problems.push_back(name + ": malformed trailer: " + *problem);
      // Skipping the rest keeps a malformed trailer from supplying the tag that the later images
      // are compared with.
      continue;
    }
    const auto* tag = reinterpret_cast<const char*>(image.bytes + image.size - ImageTrailer::kSize +
                                                    ImageTrailer::kTagOffset);
    const std::string thisTag(tag, ImageTrailer::kTagLength);
    // Empty means that no tag has been seen yet. A tag that got this far has sixteen characters,
    // so the first well-formed image sets the reference once.
    if (firstTag.empty()) {
      firstTag = thisTag;
    } else if (thisTag != firstTag) {
      std::string problem = name;
      problem += ": malformed trailer: maker tag \"" + thisTag + "\" differs from \"";
      problem += firstTag + "\"";
      problems.push_back(std::move(problem));
    }
  }
  for (size_t row = 0; row < plan.size(); ++row) {
    const UpdatePlanRow& r = plan[row];
    const std::string where = "plan row " + std::to_string(row) + ": ";
    if (r.kind == kPlanErase && r.size < kMinEraseSize) {
      problems.push_back(where + "erases " + std::to_string(r.size) + " bytes, less than " +
                         std::to_string(kMinEraseSize));
    } else if (r.kind == kPlanWrite) {
      const ImageView image = locate(r.resourceId);
      if (!image) {
        problems.push_back(where + nameOf(r.resourceId) + " is missing");
      } else if (r.size > image.size) {
        problems.push_back(where + "writes " + std::to_string(r.size) + " bytes of " +
                           nameOf(r.resourceId) + ", which has " + std::to_string(image.size));
      }
    }
  }
  return problems;
}

std::vector<uint8_t> GenerateImage(uint32_t size, std::string_view stamp, uint32_t seed,
                                   std::string_view tag) {
  std::vector<uint8_t> image(size);
  uint32_t x = seed * 2654435761U + 1;  // xorshift32, never 0
  // Xorshift never leaves 0, so all bytes would be 0. The sum wraps to 0 for one seed value. Seed
  // 0 starts at 1, and its first round gives 0x2001, then 0x42021, so the first generated byte is
  // 0x21.
  if (x == 0) x = 1;
  for (uint8_t& b : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  // Too short for a trailer: the bytes are returned without one.
  if (size < ImageTrailer::kSize) return image;
  uint8_t* t = image.data() + size - ImageTrailer::kSize;
  // Filling first leaves bytes 4 to 15 at FF. A stamp or tag that is too short also keeps FF at
  // its end, which the check rejects as not printable.
  std::fill_n(t, ImageTrailer::kSize, uint8_t{0xFF});
  std::copy_n(stamp.begin(), std::min<size_t>(stamp.size(), ImageTrailer::kStampLength), t);
  std::copy_n(tag.begin(), std::min<size_t>(tag.size(), ImageTrailer::kTagLength),
              t + ImageTrailer::kTagOffset);
  return image;
}

void MarkAsStandIn(std::vector<uint8_t>& image) {
  // The mark has 29 characters and the trailer 32 bytes, so an image under 61 bytes stays unmarked
  // and the mark never overwrites a trailer.
  if (image.size() < kStandInMark.size() + ImageTrailer::kSize) return;
  std::copy(kStandInMark.begin(), kStandInMark.end(), image.begin());
}

}  // namespace wqj5
