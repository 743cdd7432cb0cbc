/*
 * Turns the command line into a mode and runs it. Uninstall and install return before the Setup
 * dialog, while first_run writes the printer list and then goes on to the dialog as settings does.
 */
#include "config_app/korrin_app.h"

#include <strings.h>

#include <algorithm>

#include "config_app/printer_list_merge.h"
#include "config_app/printers_dlg.h"
#include "config_app/setup_dlg.h"
#include "config_app/uninstall.h"

korrin_mode mode_of(const std::string& command_line) {
  // With no text but blanks the search gives npos; min makes that the size, so substr returns an
  // empty text instead of throwing.
  const std::string text = command_line.substr(std::min(command_line.find_first_not_of(' '), command_line.size()));
  if (::strcasecmp(text.c_str(), "-Uninstall") == 0) return korrin_mode::uninstall;
  if (::strcasecmp(text.c_str(), "-install") == 0) return korrin_mode::install;
  if (::strcasecmp(text.c_str(), "-first") == 0) return korrin_mode::first_run;
  return korrin_mode::settings;
}

BOOL CConfigApp::InitInstance() {
  CConfigSetupDlg setup;
  switch (mode_of(command_line_)) {
    case korrin_mode::uninstall:
      run_uninstall();
      return FALSE;
    case korrin_mode::install:
      if (!regenerate_printer_list()) exit_code_ = 1;
      return FALSE;
    case korrin_mode::first_run:
      korrin.first_run = 1;
      regenerate_printer_list();
      break;
    case korrin_mode::settings:
      break;
  }
  setup.DoModal();
  return FALSE;
}
