// What a dialog program has once per process: its title (the caption of its
// message boxes), its help, and message boxes with that title.
#pragma once

#include <functional>
#include <string>

#include "platform/message_box.h"

namespace dlg {

// The program's file name without its extension, unless a title was set.
std::string application_title();
// An empty title goes back to the file name.
void set_application_title(const std::string& title);

// A message box with the application title as caption.
int AfxMessageBox(const std::string& text, unsigned style = plat::MB_OK);

// Help: F1, the Help button and the help command of a dialog reach the
// program's handler with the dialog's help context (its template id).
using help_handler = std::function<void(int help_context)>;
// Null restores the default, which tells the user that no help is installed.
void set_help_handler(help_handler handler);
void show_help(int help_context);

// What the default help handler says.
inline constexpr const char* no_help_text = "No help is installed for this program.";

}  // namespace dlg
