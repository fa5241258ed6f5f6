// Numbering the running copies of the updater: each copy claims the smallest free number from
// 1 to 20 by a named marker that it holds until it ends.
#pragma once

#include <string>

#include "platform/markers/named_marker.h"

namespace wqj5 {

constexpr int MAX_INSTANCES = 20;

// Whose copies and unit locks a program's markers are: the updater's (its classic names), or
// the demo's, whose names are its own, so that a running demo never takes the updater's copy
// number nor blocks a unit the updater talks to.
enum class MarkerSpace { kUpdater, kDemo };

// The marker that copy `n` holds: "TAVO WQJ-5 System v1.20 Updater[ (n)]" for the
// updater.
std::string InstanceMarkerName(int n, MarkerSpace space = MarkerSpace::kUpdater);

// Claims the smallest free number; `marker` then holds that number's name. 0 when all twenty
// names are held (or cannot be created).
int ClaimInstanceNumber(platform::NamedMarker& marker, MarkerSpace space = MarkerSpace::kUpdater);

// The named marker that an operation on unit `copy` holds: "TAVO WQJ-5 System v1.20 Updater
// unit N", named for the program so that no other program's marker of a plain name blocks it.
std::string UnitLockName(int copy, MarkerSpace space = MarkerSpace::kUpdater);

// The lock of the unit on the pair of ports that the system names `inName` and `outName`, the
// same whatever found the pair (names given, discovery by name or by identity, a window, the
// page): where the names are a copy's classic names, that copy's UnitLockName; else one named
// for the pair (by a digest of the two names, which may hold any character).
std::string PortsLockName(const std::string& inName, const std::string& outName,
                          MarkerSpace space = MarkerSpace::kUpdater);

// "It is forbidden to launch more than 20 instance of this application."
std::string RefusalText();

}  // namespace wqj5
