// Opening Qt's window system for a program: without a display, or with one that cannot be
// opened, the program ends with one line and exit code 1 rather than Qt's abort.
#pragma once

#include <QApplication>
#include <memory>

namespace wqj5 {

// Whether a display is named at all (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
bool DisplayNamed();

// Opens the application on the window system. Without a display it says "PROGRAM: no display
// ..." on stderr and gives nothing (the program ends with exit code 1); a display that cannot be
// opened ends the program with that line and exit code 1. `how` is the line's advice ("run it
// in a desktop session"). Qt gets none of the program's arguments. `program` and `how` are
// string literals.
std::unique_ptr<QApplication> OpenWindowSystem(char* argv0, const char* program, const char* how);

}  // namespace wqj5
