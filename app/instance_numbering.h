// Numbering the running copies of the updater: each copy claims the smallest free number from
// 1 to 20 by a named marker that it holds until it ends.
#pragma once

#include <string>

#include "platform/named_marker.h"

namespace wqj5 {

constexpr int MAX_INSTANCES = 20;

// Claims the smallest free number; `marker` then holds that number's name. 0 when all twenty
// names are held (or cannot be created).
int ClaimInstanceNumber(platform::NamedMarker& marker);

// "It is forbidden to launch more than 20 instance of this application."
std::string RefusalText();

}  // namespace wqj5
