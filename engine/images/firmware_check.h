// Build-time tools for the firmware images: the check of a set of images against the catalogue
// and the update plan, and the generator of stand-in images for builds without the maker's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/firmware_catalog.h"

namespace wqj5 {

// The maker tag of the generated images.
constexpr std::string_view kGeneratedMakerTag = "TAVO Corporation";

// How a problem names an image: "image 143" unless the caller names its files.
using ImageNamer = std::function<std::string(uint32_t resourceId)>;
std::string DefaultImageName(uint32_t resourceId);

// Every way in which the images break the catalogue or the plan, one line each naming the image
// or plan row and the reason; empty when the set is sound.
std::vector<std::string> CheckFirmwareImages(const ImageLocator& locate,
                                             UpdatePlan plan = kUpdatePlan,
                                             const ImageNamer& name = DefaultImageName);

// A deterministic image: bytes derived from `seed`, ending in a well-formed trailer with `stamp`
// (four characters) and `tag` (sixteen characters). Unmarked: see MarkAsStandIn.
std::vector<uint8_t> GenerateImage(uint32_t size, std::string_view stamp, uint32_t seed,
                                   std::string_view tag = kGeneratedMakerTag);

// Marks a generated image as a stand-in, so that the updater refuses to write it to a device.
void MarkAsStandIn(std::vector<uint8_t>& image);

}  // namespace wqj5
