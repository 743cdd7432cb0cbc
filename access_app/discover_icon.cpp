/*
 * Draws the icon with QPainter on a transparent 32 by 32 pixmap at each call, so no image file is
 * needed.
 */
#include "access_app/discover_icon.h"

#include <QPainter>
#include <QPixmap>

QIcon discover_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x10, 0x38, 0x70), 1.5));
  painter.setBrush(QColor(0x20, 0x60, 0xC0));
  painter.drawEllipse(QRectF(6, 2, 20, 20));
  // The globe spans x 6 to 26 and y 2 to 22, so y 12 is its equator.
  painter.drawLine(QPointF(6, 12), QPointF(26, 12));
  painter.drawEllipse(QRectF(12, 2, 8, 20));
  painter.setBrush(QColor(0xB8, 0xC0, 0xC8));
  painter.setPen(QPen(QColor(0x20, 0x28, 0x30), 1));
  painter.drawRect(QRectF(3, 22, 26, 8));
  painter.setBrush(QColor(0x30, 0xC0, 0x40));
  painter.drawRect(QRectF(6, 25, 3, 2));
  return QIcon(pixmap);
}
