// The report's part on the firmware images: the folders looked at, in order, the one the
// programs take, each image there with its size and stamp, and what is wrong with the set. "No
// firmware images are installed" is an owner's likely first problem; this says why.
#pragma once

#include <string>

#include "app/shared/firmware_folder.h"
#include "engine/firmware_set.h"

namespace wqj5 {

// Lines for the report, each escaped for a terminal. `source` is what an update would take.
std::string FirmwareImagesReport(const FirmwareFolder& choice, const FirmwareSource& source);

}  // namespace wqj5
