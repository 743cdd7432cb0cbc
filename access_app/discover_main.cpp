// discover, the unit access program: the units found over IP and IPX on a
// page in the user's browser, and the gateway to the IPX units' pages while
// the browser runs.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "access_app/browser_launch.h"
#include "access_app/discover_app.h"
#include "access_app/discover_icon.h"
#include "access_app/discover_strings.h"
#include "dialogs/application.h"
#include "dialogs/qt_message_boxes.h"
#include "platform/drives.h"

namespace {

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Started from a host folder, an installed program works in its own folder,
// as its shortcut starts it: its help page is there, and the pages go to the
// root of the machine's drive.
void start_in_own_folder() {
  if (plat::current_directory().rfind(std::string(1, plat::HOST_DRIVE) + ":", 0) != 0) return;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || plat::drive_path(program.string()).rfind(std::string(1, plat::MACHINE_DRIVE) + ":", 0) != 0) return;
  std::filesystem::current_path(program.parent_path(), error);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);
  dlg::set_application_title(DISCOVER_TITLE);
  dlg::set_help_handler(show_help_page);
  start_in_own_folder();
  CDiscoverApp app(command_line);
  const discover_mode mode = discover_mode_of(command_line);
  if (!display_named()) {
    if (mode == discover_mode::configure) {
      std::fputs("discover: no display to show the Setup dialog on (set DISPLAY)\n", stderr);
      return 1;
    }
    app.InitInstance();
    return app.ExitInstance();
  }
  QApplication application(argc, argv);
  QApplication::setWindowIcon(discover_icon());
  dlg::install_message_boxes();
  app.InitInstance();
  return app.ExitInstance();
}
