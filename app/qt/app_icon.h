// Icon 128: the program's icon, drawn at 48, 32 and 16 pixels.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace wqj5 {

QPixmap DrawAppIcon(int size);
QIcon AppIcon();

}  // namespace wqj5
