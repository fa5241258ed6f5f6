#include "engine/firmware_catalog.h"

#include <algorithm>
#include <cstring>

namespace wqj5 {

bool IsStandInImage(const ImageView& image) {
  return image && image.size >= kStandInMark.size() &&
         std::equal(kStandInMark.begin(), kStandInMark.end(), image.bytes);
}

int ReadImageStamp(int index, char (&text)[5], UpdatePlan plan, const ImageLocator& locate) {
  if (index < 0 || index >= static_cast<int>(kFirmwareComponents.size())) return -1;
  const uint32_t id = kFirmwareComponents[static_cast<size_t>(index)].resourceId;
  // Copies the terminator too, so the text is a whole string on each later return.
  std::memcpy(text, "    ", 5);
  // Only an image that the plan writes has a version worth showing.
  const bool planned = std::any_of(plan.begin(), plan.end(),
                                   [id](const UpdatePlanRow& r) { return r.resourceId == id; });
  // With kUpdatePlan only index 3 (image 143) gets past this line.
  if (!planned) return 0;
  const ImageView image = locate(id);
  if (!image || image.size < ImageTrailer::kSize) return -1;
  std::memcpy(text, image.bytes + image.size - ImageTrailer::kSize + ImageTrailer::kStampOffset,
              ImageTrailer::kStampLength);
  text[4] = '\0';
  return 0;
}

}  // namespace wqj5
