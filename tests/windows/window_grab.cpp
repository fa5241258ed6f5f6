// Test helper: window_grab TITLE FILE.png writes what the screen shows of the top-level window
// titled TITLE (the whole screen for "-") as a PNG; exit code 1 when there is no such window.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Most significant byte first, the byte order PNG uses for its numbers: a width of 640 (0x280) is
// appended as 00 00 02 80.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, so `start` is taken after the length has been written. Empty
// data, as for IEND, still gives a valid chunk with length 0.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png,
        static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Rows of 8-bit RGB, each behind its filter byte (none).
std::vector<uint8_t> Png(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      // A pixel is 0x00RRGGBB, as a 32-bit BI_RGB bitmap holds it on a little-endian machine. The
      // shifts bring out red, green and blue in PNG's order, and the top byte is dropped.
      const uint32_t p =
          pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      raw.push_back(static_cast<uint8_t>(p >> 16));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p));
    }
  }
  // compressBound gives the worst-case size. compress then replaces packedSize with the size
  // really used, and the resize cuts the unused tail so that it does not end up in IDAT.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  // The three zeros are the compression method (deflate), the filter method and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_grab TITLE|- FILE.png\n");
    return 2;
  }
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (std::string(argv[1]) != "-") {
    // The length -1 makes the count include the terminating null, so a three-letter ASCII title
    // gives 4.
    const int size = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
    std::wstring title(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title.data(), size);
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window == nullptr || !GetWindowRect(window, &area)) {
      std::fprintf(stderr, "window_grab: no window titled %s\n", argv[1]);
      return 1;
    }
  }
  // The right and bottom edges lie just outside the rectangle, so the plain difference is the
  // size: 100 to 740 is 640 pixels.
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no padding, which lets the pixels be copied below as one run of width ×
  // height values.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  // GDI may batch drawing calls, so the copy has to be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  // The pixels are copied out here because `bits` belongs to the bitmap and is gone once that is
  // deleted.
  const std::vector<uint32_t> pixels(p,
                                     p + static_cast<size_t>(width) * static_cast<size_t>(height));
  // A bitmap must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  const std::vector<uint8_t> png = Png(width, height, pixels);
  FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr || std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
    std::fprintf(stderr, "window_grab: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fclose(file);
  return 0;
}
