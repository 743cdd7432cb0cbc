// discover, the unit access program: the units found over IP and IPX on a
// page in the user's browser, and the gateway to the IPX units' pages while
// the browser runs.
#include <filesystem>
#include <string>
#include <system_error>

#include "access_app/browser_launch.h"
#include "access_app/discover_app.h"
#include "access_app/discover_icon.h"
#include "access_app/discover_strings.h"
#include "dialogs/application.h"
#include "dialogs/program_start.h"
#include "platform/drives.h"

namespace {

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
  const std::string command_line = dlg::command_line_of(argc, argv);
  dlg::set_application_title(DISCOVER_TITLE);
  dlg::set_help_handler(show_help_page);
  start_in_own_folder();
  CDiscoverApp app(command_line);
  // Only the Setup dialog needs a window: without a display the other modes'
  // message boxes go to the console.
  return dlg::run_program(argc, argv, discover_mode_of(command_line) == discover_mode::configure, discover_icon, app);
}
