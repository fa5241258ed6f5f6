#include "tools/resource_tool/icon_file.h"

#include <cstddef>

namespace wqj5 {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Bytes per row of the 1-bit mask: rows are padded to 32 bits.
uint32_t MaskRowBytes(int size) { return static_cast<uint32_t>((size + 31) / 32 * 4); }

uint32_t ImageBytes(int size) {
  const auto n = static_cast<uint32_t>(size);
  return 40 + n * n * 4 + MaskRowBytes(size) * n;
}

// BITMAPINFOHEADER (its height counts the colour rows and the mask rows), the BGRA rows from
// the bottom, then the mask rows from the bottom, 1 where the pixel is fully transparent.
void PutImage(std::vector<uint8_t>& out, const IconImage& image) {
  const auto n = static_cast<uint32_t>(image.size);
  Put32(out, 40);
  Put32(out, n);
  Put32(out, n * 2);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // BI_RGB
  Put32(out, ImageBytes(image.size) - 40);
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours
  for (uint32_t row = n; row-- > 0;)
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t p = image.argb[row * n + x];
      out.push_back(static_cast<uint8_t>(p));        // blue
      out.push_back(static_cast<uint8_t>(p >> 8));   // green
      out.push_back(static_cast<uint8_t>(p >> 16));  // red
      out.push_back(static_cast<uint8_t>(p >> 24));  // alpha
    }
  for (uint32_t row = n; row-- > 0;) {
    std::vector<uint8_t> mask(MaskRowBytes(image.size), 0);
    for (uint32_t x = 0; x < n; ++x)
      if ((image.argb[row * n + x] >> 24) == 0)
        mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), mask.begin(), mask.end());
  }
}

}  // namespace

// ICONDIR: reserved 0, type 1 (icon), count; then per image an ICONDIRENTRY: width and height
// (0 for 256), colours 0, reserved 0, planes 1, bits per pixel 32, bytes, offset; then the
// images in the same order.
std::vector<uint8_t> IconFile(const std::vector<IconImage>& images) {
  for (const IconImage& image : images)
    if (image.size < 1 || image.size > 256 ||
        image.argb.size() != static_cast<size_t>(image.size) * static_cast<size_t>(image.size))
      return {};
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const IconImage& image : images) {
    const auto side = static_cast<uint8_t>(image.size == 256 ? 0 : image.size);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, ImageBytes(image.size));
    Put32(out, offset);
    offset += ImageBytes(image.size);
  }
  for (const IconImage& image : images) PutImage(out, image);
  return out;
}

}  // namespace wqj5
