// A Windows icon file (.ico) from images of the icon at several sizes, each stored as a 32-bit
// image with its transparency mask, as Windows XP and later read them.
#pragma once

#include <cstdint>
#include <vector>

namespace wqj5 {

struct IconImage {
  int size = 0;                // width and height in pixels, 1 to 256
  std::vector<uint32_t> argb;  // size × size pixels, rows from the top, 0xAARRGGBB
};

// The file's bytes; empty when an image's size and pixels do not agree.
std::vector<uint8_t> IconFile(const std::vector<IconImage>& images);

}  // namespace wqj5
