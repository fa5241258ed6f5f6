// The order of version stamps: the plan's one check before it writes an image older than the
// unit's, which every program that reads the unit's versions first asks (the command line; the
// window writes without reading them, as it always has).
#pragma once

#include <string_view>

namespace wqj5 {

// Whether the image's version stamp is older than the unit's, both "major.minor" (blanks
// around them allowed), compared number by number; false where either is not such a stamp
// (an erased region, a stamp that could not be read).
bool StampOlder(std::string_view image, std::string_view unit);

}  // namespace wqj5
