/*
 * Finds the pixel size of a dialog unit from the template's font and scales rectangles by it, with
 * mul_div doing all the rounding.
 */
#include "dialogs/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <cstdint>

namespace dlg {

QFont dialog_font(const dialog_template& tmpl) {
  QFont font = QGuiApplication::font();
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(tmpl.font_size > 0 ? tmpl.font_size : 8);
  return font;
}

base_units font_base_units(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds width / 52 using integers: a width of 300 gives 300 / 26 = 11, then (11 + 1) / 2 = 6.
  return base_units{(width / 26 + 1) / 2, metrics.height()};
}

int mul_div(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Half the divisor is added to the magnitude, so both signs round alike: (42 + 2) / 4 = 11.
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect to_pixels(const dialog_rect& rect, base_units units) {
  return QRect(mul_div(rect.x, units.x, 4), mul_div(rect.y, units.y, 8), mul_div(rect.cx, units.x, 4),
               mul_div(rect.cy, units.y, 8));
}

}  // namespace dlg
