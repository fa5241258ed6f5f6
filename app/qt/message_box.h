// The window's message boxes: one OK button, the icon, the text as plain text. Text with tabs
// is laid out on tab stops every eight average character widths of the box's font, so that the
// columns of the version report line up.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "app/window/updater_window.h"

namespace wqj5 {

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& title,
                                            BoxIcon icon, QWidget* parent);

// The distance between two tab stops of the box's text, in pixels.
int TabStopDistance(const QFont& font);

}  // namespace wqj5
