// The two dialog templates of the program, as data: each control's id, kind, text, place and
// size in dialog units, and styles. The builder turns a template into widgets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace wqj5 {

enum class ControlKind {
  kPushButton,
  kComboBox,
  kProgressBar,
  kEdit,
  kStaticPicture,
  kStaticText,
  kStaticIcon
};

// Styles that the builder honours.
enum ControlStyle : uint32_t {
  kVisible = 1u << 0,
  kTabStop = 1u << 1,
  kDefaultButton = 1u << 2,  // BS_DEFPUSHBUTTON
  kReadOnly = 1u << 3,       // ES_READONLY
  kMultiLine = 1u << 4,      // ES_MULTILINE (with ES_WANTRETURN)
  kAutoHScroll = 1u << 5,    // ES_AUTOHSCROLL
  kBorder = 1u << 6,         // WS_BORDER
  kVScroll = 1u << 7,        // WS_VSCROLL
  kDropDownList = 1u << 8,   // CBS_DROPDOWNLIST, unsorted
  kGroup = 1u << 9,          // WS_GROUP
};

constexpr int kNoId = -1;

// Control ids of the main window.
enum ControlId : int {
  IDC_EXECUTE = 1,
  IDC_EXIT = 2,
  IDC_IN_PORT_LIST = 1000,
  IDC_OUT_PORT_LIST = 1001,
  IDC_PROGRESS = 1002,
  IDC_STATUS = 1003,
  IDC_RESCAN = 1004,
  IDC_PICTURE = 1005,
  IDC_STAGE = 1006,
  IDC_VERSION_CHECK = 1007,
  IDC_DEVICE = 1008,
  IDC_WHOLE_PROGRESS = 1009,  // the whole operation's percentage, beside the progress bar
};

// Control ids of the About box.
enum AboutControlId : int {
  IDC_ABOUT_OK = 1,
  IDC_ABOUT_TITLE = 1003,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;
  int x, y, width, height;  // dialog units
  uint32_t style;
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  int width, height;  // dialog units
  std::string_view fontFamily;
  int fontPointSize;
  bool visible;                               // WS_VISIBLE
  bool appWindow;                             // WS_EX_APPWINDOW: its own taskbar entry
  std::span<const ControlTemplate> controls;  // template order, which is the tab order
};

// Template 103, the main window, and template 100, the About box.
const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

}  // namespace wqj5
