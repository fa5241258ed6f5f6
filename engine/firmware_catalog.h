// The firmware images the updater carries, the device's flash regions they belong to, and the
// fixed plan of an update. Everything here is constant data fixed in the build.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace wqj5 {

// One embedded image: its numeric id, its size and the version stamp its trailer carries.
struct ImageSpec {
  uint32_t resourceId;
  uint32_t size;
  std::string_view stamp;
};
constexpr std::array<ImageSpec, 6> kImageSpecs{{
    {142, 0x20000, "1.00"},
    {143, 0x100000, "1.20"},
    {144, 0x100000, "1.00"},
    {145, 0x20000, "1.00"},
    {147, 0x25000, "1.00"},
    {148, 0x9B000, "1.00"},
}};

// ImageTrailer: the last 32 bytes of every image and of every flash region.
//   0  4   version stamp, four ASCII characters, no terminator
//   4  12  each byte FF
//   16 16  maker tag, 16 printable ASCII characters, the same in all images
struct ImageTrailer {
  static constexpr uint32_t kSize = 32;
  static constexpr uint32_t kStampOffset = 0;
  static constexpr uint32_t kStampLength = 4;
  static constexpr uint32_t kFillOffset = 4;
  static constexpr uint32_t kFillLength = 12;
  static constexpr uint32_t kTagOffset = 16;
  static constexpr uint32_t kTagLength = 16;
};

// A flash region of the device and the image that belongs there. The version check reads the
// components in index order; a component without a label is read but not reported.
struct FirmwareComponent {
  int index;
  std::string_view label;
  uint32_t resourceId;
  uint32_t stampAddress;  // region end - 32
};
constexpr std::array<FirmwareComponent, 6> kFirmwareComponents{{
    {0, "BOOT", 142, 0x01FFE0},
    {1, "UPDATER", 144, 0x13FFE0},
    {2, "", 145, 0x03FFE0},
    {3, "MAIN", 143, 0x23FFE0},
    {4, "DSP", 148, 0x2DAFE0},
    {5, "CPLD", 147, 0x3FFFE0},
}};

// The index of the component labelled `label`; -1 when there is none.
constexpr int ComponentIndex(std::string_view label) {
  for (const FirmwareComponent& component : kFirmwareComponents)
    if (component.label == label) return component.index;
  return -1;
}

constexpr uint32_t kFlashSize = 0x400000;

// One stage of the update.
enum PlanKind : uint32_t { kPlanErase = 1, kPlanWrite = 2 };
struct UpdatePlanRow {
  uint32_t kind;
  uint32_t address;
  uint32_t size;  // write rows: bytes to write, 0 = the whole image
  uint32_t resourceId;
};
using UpdatePlan = std::span<const UpdatePlanRow>;
constexpr std::array<UpdatePlanRow, 2> kUpdatePlan{{
    {kPlanErase, 0x140000, 0x100000, 0},
    {kPlanWrite, 0x140000, 0x100000, 143},
}};

// An erase row's region must hold at least this much: the erase first clears its last 4096 bytes.
constexpr uint32_t kMinEraseSize = 4096;

// An image's bytes, read-only and valid for the life of the process; empty when not found.
struct ImageView {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  explicit operator bool() const { return bytes != nullptr; }
  std::span<const uint8_t> span() const { return {bytes, size}; }
};
using ImageLocator = std::function<ImageView(uint32_t resourceId)>;

// The images linked into the program, by id.
ImageView LocateImage(uint32_t resourceId);

// Stand-in images, which builds without the maker's images carry, begin with this text; the
// maker's images do not. A stand-in is never written to a device unless the user allows it.
constexpr std::string_view kStandInMark = "Stand-in image: not firmware.";
bool IsStandInImage(const ImageView& image);

// How ReadImageStamp answers: 0 when the stamp was read, -1 when not.
[[nodiscard]] constexpr bool StampRead(int result) { return result == 0; }

// The embedded version of component `index`, as the version report shows it: the four stamp
// characters of its image (ending early at a zero byte) when the plan writes that image, else
// four blanks. Returns -1 for an index outside 0..5 (text untouched) or when the plan names an
// image that cannot be found (text four blanks); 0 otherwise.
[[nodiscard]] int ReadImageStamp(int index, char (&text)[5], UpdatePlan plan = kUpdatePlan,
                                 const ImageLocator& locate = LocateImage);

}  // namespace wqj5
