// The system's own text for a Windows error code, in UTF-8, without the trailing line break.
#pragma once

#include <cstdint>
#include <string>

namespace wqj5::platform {

std::string SystemErrorText(uint32_t error);

}  // namespace wqj5::platform
