// Build-time tools for the firmware images: the check of a set of images against the catalogue
// and the update plan, and the generator of stand-in images for builds without the maker's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/firmware_catalog.h"

namespace wqj5 {

// The maker tag of the generated images.
constexpr std::string_view kGeneratedMakerTag = "TAVO Corporation";

// Every way in which the images break the catalogue or the plan, one line each naming the image
// or plan row and the reason; empty when the set is sound.
std::vector<std::string> CheckFirmwareImages(const ImageLocator& locate,
                                             UpdatePlan plan = kUpdatePlan);

// A deterministic stand-in image: bytes derived from `seed`, ending in a well-formed trailer
// with `stamp` (four characters) and `tag` (sixteen characters).
std::vector<uint8_t> GenerateImage(uint32_t size, std::string_view stamp, uint32_t seed,
                                   std::string_view tag = kGeneratedMakerTag);

}  // namespace wqj5
