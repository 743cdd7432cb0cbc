#include "config_app/uninstall.h"

#include <strings.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "common/list_file.h"
#include "common/settings_store.h"
#include "config_app/korrin_strings.h"
#include "config_app/korrin_trace.h"
#include "config_app/local_printers.h"
#include "config_app/printer_list_merge.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/version.h"
#include "platform/windows_folders.h"

namespace {

constexpr int FOLDER_BUFFER = 120;
constexpr int PATH_BUFFER = 300;

// Windows 95: asks to delete the printer; false when the user cancels.
bool delete_connected_printer(const std::string& name) {
  char question[512];
  std::snprintf(question, sizeof question,
                "%s is connected to windows.\n\nDo you want to delete this windows printer?\n"
                "If you do not, the uninstall will be aborted!",
                name.c_str());
  korrin_trace(0, question);
  if (plat::message_box(question, KORRIN_TITLE, plat::MB_OKCANCEL) == plat::IDCANCEL) return false;
  plat::spool_handle printer = 0;
  if (!plat::open_printer(name.c_str(), &printer, nullptr)) {
    korrin_tracef("OpenPrinter error = %d", static_cast<int>(plat::get_last_error()));
    return true;
  }
  if (!plat::delete_printer(printer)) korrin_tracef("DeletePrinter error = %d", static_cast<int>(plat::get_last_error()));
  plat::close_printer(printer);
  return true;
}

// Goes through the list file's printer lines; false when the uninstall is to
// end here (a connected printer on Windows NT, a cancel on Windows 95).
bool no_windows_printers_left() {
  const std::vector<local_printer> printers = local_printers();
  char folder[FOLDER_BUFFER];
  if (kiv_get_registry_string(QLX_KEY, "Configuration File Directory", folder, sizeof folder) != 0) folder[0] = '\0';
  const bool nt = plat::platform_id() == plat::VER_PLATFORM_WIN32_NT;
  list_file_reader file(folder, korrin_trace);
  if (!file.is_open()) return true;
  std::string line;
  if (file.read_version_line(line)) korrin_trace(0, line.c_str());  // the version line, never tested
  const std::bitset<256> lead_bytes = plat::ansi_lead_bytes();
  std::string report;
  bool connected = false;
  while (file.read_line(line)) {
    for (const local_printer& printer : printers) {
      // A printer without a port name uses none of the product's ports.
      if (printer.port.empty() || !contains_text(line, printer.port, lead_bytes)) continue;
      if (!connected) report = "The following printers are connected to windows:\n\n";
      connected = true;
      if (nt) {
        report += printer.name + "\n";
      } else if (!delete_connected_printer(printer.name)) {
        return false;
      }
    }
    if (nt && connected) {
      report += "\nPlease remove them before uninstalling the program.";
      korrin_trace(0, report.c_str());
      plat::message_box(report, KORRIN_TITLE, plat::MB_OK | plat::MB_ICONSTOP);
      return false;
    }
  }
  return true;
}

std::string install_folder() {
  char folder[PATH_BUFFER];
  if (kiv_get_registry_string(APP_PATHS_KEY, "Path", folder, sizeof folder) == 0) return folder;
  const std::string current = plat::current_directory();
  // The working folder as a buffer of this size holds it, or none.
  return current.size() < sizeof folder ? current : std::string();
}

// The first install log of the folder, in name order; empty when there is
// none. Names match "*.isu" in any letter case, as the system's file search
// matches.
std::string install_log(const std::string& folder) {
  korrin_trace(0, plat::path_join(folder, "*.isu").c_str());
  std::vector<std::string> logs;
  for (std::string& name : plat::folder_entries(folder)) {
    if (name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".isu") == 0) logs.push_back(std::move(name));
  }
  std::sort(logs.begin(), logs.end());
  return logs.empty() ? std::string() : logs.front();
}

}  // namespace

void run_uninstall() {
  if (!no_windows_printers_left()) return;
  plat::delete_monitor(nullptr, nullptr, MONITOR_NAME);
  korrin_tracef("korrin.printer_count = %d", korrin.printer_count);

  const std::string log = install_log(install_folder());
  if (log.empty()) {
    plat::message_box(korrin_strings().load(IDS_NO_INSTALL_LOG), KORRIN_TITLE, plat::MB_OK);
    korrin_trace(0, "NO INSTALL LOG!");
    return;
  }
  const std::string argument = "-f\"" + plat::path_join(install_folder(), log) + "\"";
  const std::string utility = plat::path_join(plat::windows_folder(), "uninst.exe");
  korrin_trace(0, utility.c_str());
  korrin_trace(0, argument.c_str());
  if (plat::spawn_no_wait(utility, {utility, argument})) return;
  const std::string fallback = "C:\\Windows\\uninst.exe";
  if (plat::spawn_no_wait(fallback, {fallback, argument})) return;
  plat::message_box(korrin_strings().load(IDS_NO_UNINSTALL_UTILITY), KORRIN_TITLE, plat::MB_OK);
}
