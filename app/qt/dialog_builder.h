// Builds a dialog's controls from its template, placing them as the Windows dialog manager
// does: a horizontal dialog unit is a quarter of the dialog font's average character width, a
// vertical one an eighth of its character height.
#pragma once

#include <QFont>
#include <QSize>
#include <QWidget>
#include <map>
#include <vector>

#include "app/window/dialog_templates.h"

namespace wqj5 {

// The dialog font: the template's face, or a close sans-serif where it is missing.
QFont DialogFont(const DialogTemplate& dialog);

// Dialog-unit bases of a font, in pixels.
struct DialogUnits {
  int baseX;  // average width of the letters a-z and A-Z
  int baseY;  // character height
  int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
  int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
};
DialogUnits DialogUnitsOf(const QFont& font);

struct BuiltDialog {
  std::map<int, QWidget*> byId;   // controls with an id
  std::vector<QWidget*> inOrder;  // every control, in template (and tab) order
  QSize clientSize;
};

// Creates the template's controls as children of `dialog`, sets its font and fixed size.
BuiltDialog BuildDialog(QWidget& dialog, const DialogTemplate& tmpl);

}  // namespace wqj5
