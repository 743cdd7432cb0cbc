// Korrin, the configuration program: one mode per run, then it ends.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_app/korrin_app.h"
#include "config_app/korrin_icon.h"
#include "config_app/korrin_strings.h"
#include "dialogs/application.h"
#include "dialogs/qt_message_boxes.h"

namespace {

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);
  const korrin_mode mode = mode_of(command_line);
  dlg::set_application_title(KORRIN_TITLE);

  // The install and uninstall modes need no window: without a display their
  // message boxes go to the console.
  CConfigApp app(command_line);
  if (mode == korrin_mode::install || mode == korrin_mode::uninstall) {
    if (!display_named()) {
      app.InitInstance();
      return app.ExitInstance();
    }
  } else if (!display_named()) {
    std::fputs("Korrin: no display to show the Setup dialog on (set DISPLAY)\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setWindowIcon(korrin_icon());
  dlg::install_message_boxes();
  app.InitInstance();
  return app.ExitInstance();
}
