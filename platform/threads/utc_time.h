// Wall-clock time as UTC text, for records that outlive the program (its history, the names of
// its kept traces); the same on every system and thread.
#pragma once

#include <chrono>
#include <string>

namespace wqj5::platform {

// "2026-12-20T08:40:12Z".
std::string UtcText(std::chrono::system_clock::time_point when);
// "20261220-084012", which sorts as the times do.
std::string UtcFileStamp(std::chrono::system_clock::time_point when);

}  // namespace wqj5::platform
