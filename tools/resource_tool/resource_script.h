// The Windows programs' resources as a resource script for windres, written from the program's
// own data so that there is one source for each: the dialog templates (the main window and the
// About box), the string table, the icon, the manifest and the version block.
#pragma once

#include <string>

#include "app/window/dialog_templates.h"

namespace wqj5 {

// One DIALOGEX statement: the template's id, size, caption, font and styles, and each control
// by its id, window class, text, place, size and styles, in template order.
std::string DialogResource(const DialogTemplate& dialog);

// The STRINGTABLE statement of the program's texts.
std::string StringTableResource();

struct ResourceFiles {
  std::string icon;      // the .ico of icon 128
  std::string manifest;  // the application manifest
  std::string version;   // "1.0.0.0"
};

// The whole script: both dialogs, the string table, icon 128, the manifest and the version
// block.
std::string ResourceScript(const ResourceFiles& files);

}  // namespace wqj5
