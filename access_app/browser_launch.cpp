#include "access_app/browser_launch.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "access_app/discover_strings.h"
#include "common/settings_store.h"
#include "platform/drives.h"
#include "platform/process.h"

BrowserLaunch browser_launch;

namespace {

constexpr int FILE_TYPE_BUFFER = 100;

void remove_page(const std::string& path) {
  if (!path.empty()) std::remove(plat::host_path(path).c_str());
}

// The open command of the ".htm" file type into `command`; false when
// either registry read fails.
bool registered_open_command(char (&command)[BROWSER_COMMAND_SIZE]) {
  char file_type[FILE_TYPE_BUFFER];
  const char* const htm_key[] = {"SOFTWARE", "Classes", ".htm", nullptr};
  if (kiv_get_registry_string(htm_key, "", file_type, sizeof file_type) != 0) return false;
  const char* const command_key[] = {"SOFTWARE", "Classes", file_type, "Shell", "Open", "command", nullptr};
  return kiv_get_registry_string(command_key, "", command, sizeof command) == 0;
}

// The argument vector of the new process. A program takes its first
// argument for its own name: when the list does not start with the
// program, its name goes first so that the browser still gets every listed
// argument.
std::vector<std::string> process_arguments(const BrowserLaunch& launch) {
  std::vector<std::string> argv = launch.arguments;
  if (!launch.program_listed) argv.insert(argv.begin(), launch.program);
  return argv;
}

}  // namespace

int launch_browser(const std::string& page, const std::string& help) {
  browser_launch.help_path = help;
  char command[BROWSER_COMMAND_SIZE];
  if (!registered_open_command(command)) {
    discover_message(IDS_NO_BROWSER);
    remove_page(page);
    return -1;
  }
  make_browser_launch(command, page, browser_launch);
  std::thread(browser_wait_thread, &browser_launch).detach();
  return 1;
}

void run_browser(const BrowserLaunch& launch) {
  if (!plat::spawn_and_wait(launch.program, process_arguments(launch), nullptr)) discover_message(IDS_START_BROWSER);
  remove_page(launch.page_path);
  remove_page(launch.help_path);
}

void browser_wait_thread(const BrowserLaunch* launch) {
  run_browser(*launch);
  std::fflush(nullptr);
  std::_Exit(1);
}

void show_help_page(int) {
  char command[BROWSER_COMMAND_SIZE];
  if (!registered_open_command(command)) {
    discover_message(IDS_NO_BROWSER);
    return;
  }
  BrowserLaunch help;
  make_browser_launch(command, plat::current_directory() + "\\kavhelp.htm", help);
  if (!plat::spawn_no_wait(help.program, process_arguments(help))) discover_message(IDS_START_BROWSER);
}
