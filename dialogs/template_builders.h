// Short forms for the controls a dialog template lists most, and the About
// box every program has: the program's icon, one line of text and OK.
#pragma once

#include <string>

#include "dialogs/dialog_template.h"

namespace dlg {

// Static text the program never reaches.
control_template label(std::string text, dialog_rect rect);
// A push button that Tab stops at; the default one answers Enter.
control_template button(int id, std::string text, dialog_rect rect);
control_template default_button(int id, std::string text, dialog_rect rect);
// An edit that Tab stops at, with more style flags.
control_template edit(int id, dialog_rect rect, unsigned flags = 0);
control_template check_box(int id, std::string text, dialog_rect rect);
// The application's icon.
control_template icon(int id, dialog_rect rect);

// The About box `id`: the icon `icon_id` beside `text`, and OK.
dialog_template about_box(int id, int icon_id, std::string caption, std::string text);

}  // namespace dlg
