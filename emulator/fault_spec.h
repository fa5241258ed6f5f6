// A fault as the emulator's users write it: "REQ:TYPE[:TIMES[:SKIP[:STATUS]]]", with REQ one of
// identity, begin, erase, write, finish, read and TYPE one of noanswer, late, badstatus,
// wrongmodel, badcrc, success, duplicate, lostwrite, replylost.
#pragma once

#include <optional>
#include <string>

#include "emulator/device_emulator.h"

namespace wqj5::emulator {

// The fault, or none when the text is not one. A late answer comes after every time-out of the
// host.
std::optional<Fault> ParseFaultSpec(const std::string& text);

}  // namespace wqj5::emulator
