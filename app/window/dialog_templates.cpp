#include "app/window/dialog_templates.h"

#include <array>

namespace wqj5 {
namespace {

using K = ControlKind;

constexpr uint32_t kEditDisplay = kVisible | kTabStop | kReadOnly | kAutoHScroll;

constexpr std::array<ControlTemplate, 12> kMainControls{{
    {IDC_EXECUTE, K::kPushButton, "Execute", 118, 110, 50, 16,
     kVisible | kTabStop | kDefaultButton},
    {IDC_EXIT, K::kPushButton, "Exit", 182, 110, 50, 16, kVisible | kTabStop},
    {IDC_IN_PORT_LIST, K::kComboBox, "", 7, 23, 225, 115, kVScroll | kTabStop | kDropDownList},
    {IDC_OUT_PORT_LIST, K::kComboBox, "", 7, 21, 225, 115, kVScroll | kTabStop | kDropDownList},
    {IDC_PROGRESS, K::kProgressBar, "", 7, 84, 225, 14, kVisible | kBorder},
    {IDC_STATUS, K::kEdit, "", 7, 68, 220, 12, kEditDisplay},
    {IDC_RESCAN, K::kPushButton, "Rescan Device", 146, 37, 87, 16,
     kVisible | kTabStop | kDefaultButton},
    {IDC_PICTURE, K::kStaticPicture, "", 7, 105, 13, 14, kVisible},
    {IDC_STAGE, K::kEdit, "", 7, 56, 29, 12, kEditDisplay},
    {IDC_VERSION_CHECK, K::kPushButton, "Version Check", 47, 111, 57, 15, kVisible | kTabStop},
    {IDC_DEVICE, K::kEdit, "", 7, 15, 225, 21, kVisible | kTabStop | kReadOnly | kMultiLine},
    {IDC_WHOLE_PROGRESS, K::kEdit, "", 196, 56, 36, 12, kVisible | kReadOnly | kAutoHScroll},
}};

constexpr std::array<ControlTemplate, 4> kAboutControls{{
    {kNoId, K::kStaticIcon, "", 11, 17, 20, 20, kVisible},
    {kNoId, K::kStaticText, "Copyright (C) TAVO Corporation. All rights reserved.", 40, 45, 188, 8,
     kVisible | kGroup},
    {IDC_ABOUT_OK, K::kPushButton, "OK", 178, 6, 50, 16,
     kVisible | kGroup | kTabStop | kDefaultButton},
    {IDC_ABOUT_TITLE, K::kEdit, "", 39, 19, 134, 14,
     kVisible | kTabStop | kReadOnly | kAutoHScroll},
}};

constexpr DialogTemplate kMain{103, "", 239, 133, "MS UI Gothic", 9, true, true, kMainControls};
constexpr DialogTemplate kAbout{
    100,           "About TAVO WQJ-5 Firmware Updater", 235, 60, "MS UI Gothic", 9, false, false,
    kAboutControls};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMain; }
const DialogTemplate& AboutDialogTemplate() { return kAbout; }

}  // namespace wqj5
