// How the ports answer: 1 for success and 0 for failure.
#pragma once

#include <cstdint>

namespace wqj5 {

[[nodiscard]] constexpr bool PortSucceeded(int32_t result) { return result == 1; }

}  // namespace wqj5
