// write_firmware_folder FOLDER [--stand-ins] [ID:SIZE]...: writes a set of well-formed images
// 142.bin to 148.bin, as the maker's would be (no stand-in mark, MAIN stamped "1.30"), for the
// end-to-end tests. Each ID:SIZE writes that image with the wrong size instead; --stand-ins marks
// every image as a stand-in, which the updater refuses to write.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/images/firmware_check.h"

int main(int argc, char** argv) {
  using namespace wqj5;
  if (argc < 2) {
    std::fprintf(stderr, "usage: write_firmware_folder FOLDER [--stand-ins] [ID:SIZE]...\n");
    return 2;
  }
  std::map<uint32_t, uint32_t> sizes;
  for (const ImageSpec& listed : kImageSpecs) sizes[listed.resourceId] = listed.size;
  bool standIns = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stand-ins") {
      standIns = true;
      continue;
    }
    const size_t colon = arg.find(':');
    uint32_t id = 0;
    uint32_t size = 0;
    if (colon == std::string::npos ||
        std::from_chars(arg.data(), arg.data() + colon, id).ec != std::errc() ||
        std::from_chars(arg.data() + colon + 1, arg.data() + arg.size(), size).ec != std::errc() ||
        !sizes.count(id)) {
      std::fprintf(stderr, "write_firmware_folder: bad ID:SIZE '%s'\n", arg.c_str());
      return 2;
    }
    sizes[id] = size;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  for (const ImageSpec& listed : kImageSpecs) {
    auto image =
        GenerateImage(sizes[listed.resourceId], listed.resourceId == 143 ? "1.30" : listed.stamp,
                      listed.resourceId + 1000);
    if (standIns) MarkAsStandIn(image);
    std::ofstream out(folder / (std::to_string(listed.resourceId) + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) return 1;
  }
  return 0;
}
