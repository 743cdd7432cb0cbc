// Korrin, the configuration program: one mode per run, then it ends.
#include <string>

#include "config_app/korrin_app.h"
#include "config_app/korrin_icon.h"
#include "config_app/korrin_strings.h"
#include "dialogs/application.h"
#include "dialogs/program_start.h"

int main(int argc, char** argv) {
  const std::string command_line = dlg::command_line_of(argc, argv);
  const korrin_mode mode = mode_of(command_line);
  dlg::set_application_title(KORRIN_TITLE);
  CConfigApp app(command_line);
  // The install and uninstall modes need no window: without a display their
  // message boxes go to the console.
  const bool needs_display = mode != korrin_mode::install && mode != korrin_mode::uninstall;
  return dlg::run_program(argc, argv, needs_display, korrin_icon, app);
}
