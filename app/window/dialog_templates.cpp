/*
 * Lays out the main window and the About box as compile-time tables and hands out references to
 * them. Each DialogTemplate only views its control array through a span, so the arrays are static
 * and the references stay good for the whole run.
 */
#include "app/window/dialog_templates.h"

#include <array>

namespace wqj5 {
namespace {

using K = ControlKind;

constexpr uint32_t kEditDisplay = kVisible | kTabStop | kReadOnly | kAutoHScroll;

// Rows stand in tab order, and the count is written out: an extra row does not compile, a missing
// one leaves a zeroed control at the end. Ids 1 and 2 are IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Esc. Both combo boxes start hidden.
constexpr std::array<ControlTemplate, 11> kMainControls{{
    {1, K::kPushButton, "Execute", 118, 110, 50, 16, kVisible | kTabStop | kDefaultButton},
    {2, K::kPushButton, "Exit", 182, 110, 50, 16, kVisible | kTabStop},
    {1000, K::kComboBox, "", 7, 23, 225, 115, kVScroll | kTabStop | kDropDownList},
    {1001, K::kComboBox, "", 7, 21, 225, 115, kVScroll | kTabStop | kDropDownList},
    {1002, K::kProgressBar, "", 7, 84, 225, 14, kVisible | kBorder},
    {1003, K::kEdit, "", 7, 68, 220, 12, kEditDisplay},
    {1004, K::kPushButton, "Rescan Device", 146, 37, 87, 16, kVisible | kTabStop | kDefaultButton},
    {1005, K::kStaticPicture, "", 7, 105, 13, 14, kVisible},
    {1006, K::kEdit, "", 7, 56, 29, 12, kEditDisplay},
    {1007, K::kPushButton, "Version Check", 47, 111, 57, 15, kVisible | kTabStop},
    {1008, K::kEdit, "", 7, 15, 225, 21, kVisible | kTabStop | kReadOnly | kMultiLine},
}};

// Id 1003 is in the main template too; ids need to be unique only within one dialog.
constexpr std::array<ControlTemplate, 4> kAboutControls{{
    {kNoId, K::kStaticIcon, "", 11, 17, 20, 20, kVisible},
    {kNoId, K::kStaticText, "Copyright (C) TAVO Corporation. All rights reserved.", 40, 45, 188, 8,
     kVisible | kGroup},
    {1, K::kPushButton, "OK", 178, 6, 50, 16, kVisible | kGroup | kTabStop | kDefaultButton},
    {1003, K::kEdit, "", 39, 19, 134, 14, kVisible | kTabStop | kReadOnly | kAutoHScroll},
}};

constexpr DialogTemplate kMain{103, "", 239, 133, "MS UI Gothic", 9, true, true, kMainControls};
constexpr DialogTemplate kAbout{
    100,           "About TAVO WQJ-5 Firmware Updater", 235, 60, "MS UI Gothic", 9, false, false,
    kAboutControls};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMain; }
const DialogTemplate& AboutDialogTemplate() { return kAbout; }

}  // namespace wqj5
