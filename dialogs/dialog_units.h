// Dialog units to pixels, the way the dialog manager maps them: the base
// units are the dialog font's average character width and its height, and
// each coordinate is scaled on its own (x * base_x / 4, y * base_y / 8,
// rounded to the nearest pixel).
#pragma once

#include <QFont>
#include <QRect>

#include "dialogs/dialog_template.h"

namespace dlg {

struct base_units {
  int x = 0;  // average character width in pixels
  int y = 0;  // character height in pixels
};

// The font a template asks for, played by the application's sans font at the
// template's point size (MS Sans Serif is not found on Linux).
QFont dialog_font(const dialog_template& tmpl);

// Average width of "A".."Z" "a".."z" rounded as the system does, and the
// font's height.
base_units font_base_units(const QFont& font);

// a * b / c rounded to the nearest integer, halves away from zero.
int mul_div(int a, int b, int c);

QRect to_pixels(const dialog_rect& rect, base_units units);

}  // namespace dlg
