// The firmware images linked into the program by the generated assembler file.
#include <cstdint>

#include "engine/firmware_catalog.h"

// Declares the two symbols around one image: its first byte and the place just behind its last. C
// linkage keeps the names unmangled, as the assembler file spells them.
#define WQJ5_IMAGE(id)                                \
  extern "C" const uint8_t wqj5_image_##id##_begin[]; \
  extern "C" const uint8_t wqj5_image_##id##_end[];
WQJ5_IMAGE(142)
WQJ5_IMAGE(143)
WQJ5_IMAGE(144)
WQJ5_IMAGE(145)
WQJ5_IMAGE(147)
WQJ5_IMAGE(148)
#undef WQJ5_IMAGE

namespace wqj5 {
namespace {

struct Embedded {
  uint32_t id;
  const uint8_t* begin;
  const uint8_t* end;
};

#define WQJ5_IMAGE(id) \
  { id, wqj5_image_##id##_begin, wqj5_image_##id##_end }
const Embedded kEmbedded[] = {WQJ5_IMAGE(142), WQJ5_IMAGE(143), WQJ5_IMAGE(144),
                              WQJ5_IMAGE(145), WQJ5_IMAGE(147), WQJ5_IMAGE(148)};
#undef WQJ5_IMAGE

}  // namespace

ImageView LocateImage(uint32_t resourceId) {
  // The size is the distance between the symbols, not the listed one, so CheckFirmwareImages can
  // compare the two.
  for (const Embedded& e : kEmbedded)
    if (e.id == resourceId) return {e.begin, static_cast<uint32_t>(e.end - e.begin)};
  // An unlisted id, such as 146, gives an empty view.
  return {};
}

}  // namespace wqj5
