/*
 * Paints the icon as shapes whose coordinates are fractions of the side, so one drawing serves
 * each size AppIcon asks for.
 */
#include "app/qt/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace wqj5 {

// A rounded dark-blue chip with a downward arrow into a flash bar: firmware going into the
// device.
QPixmap DrawAppIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Kept as a real number so that divisions keep their fraction: at 16 pixels the pen is 16 / 24,
  // about 0.67 wide, where integers would give 0.
  const qreal s = size;
  QLinearGradient body(0, 0, 0, s);
  body.setColorAt(0, QColor(40, 90, 170));
  body.setColorAt(1, QColor(15, 40, 95));
  p.setPen(QPen(QColor(10, 25, 60), s / 24));
  p.setBrush(body);
  // The pen straddles the edge, so the inset must exceed half its width: at 48 pixels, 2.88
  // against 1.
  p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.16, s * 0.16);

  QPainterPath arrow;
  arrow.moveTo(s * 0.40, s * 0.18);
  arrow.lineTo(s * 0.60, s * 0.18);
  arrow.lineTo(s * 0.60, s * 0.42);
  arrow.lineTo(s * 0.74, s * 0.42);
  arrow.lineTo(s * 0.50, s * 0.64);
  arrow.lineTo(s * 0.26, s * 0.42);
  arrow.lineTo(s * 0.40, s * 0.42);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 40));
  p.drawPath(arrow);

  p.setBrush(QColor(230, 235, 245));
  p.drawRect(QRectF(s * 0.22, s * 0.70, s * 0.56, s * 0.12));
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {48, 32, 16}) icon.addPixmap(DrawAppIcon(size));
  return icon;
}

}  // namespace wqj5
