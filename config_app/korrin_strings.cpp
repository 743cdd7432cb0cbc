/*
 * Supplies the user's message texts by id and builds the one message that needs more than a fixed
 * text, the report of a failed list file write. That report takes its first line from the table
 * and adds the system's own words for the error.
 */
#include "config_app/korrin_strings.h"

#include <cstdio>
#include <cstring>

const dlg::string_table& korrin_strings() {
  // Built on the first call and kept until exit, so the returned reference stays valid and no
  // other static can meet it unbuilt.
  static const dlg::string_table strings{
      {IDS_ABOUTBOX, "&About IP-QLX..."},
      {IDS_HOPS_RANGE, "Enter a value betwee 0 and 15."},
      {IDS_PORT_RANGE, "Enter an IP port number between 1024 and 65535."},
      {IDS_REBOOT, "Please reboot your computer, for the Quillon changes to take effect."},
      {IDS_NO_INSTALL_LOG,
       "The log file created when IP-QLX was installed cannot be found.  The software cannot be automatically "
       "deleted."},
      {IDS_NO_UNINSTALL_UTILITY,
       "Unable to spawn the Windows uninstall utility.  IP-QLX has not been completely removed."},
      {IDS_OPEN_FILE_FAILED, "failed to open file: %1"},
      {IDS_NAME_HAS_BLANK, "Unit name should not contain a blank"},
      {IDS_UNIT_ALREADY_LISTED, "This unit is already on the list"},
      {IDS_INCOMPATIBLE_LIST_FILE,
       "The configuration file is not compatible to the current version of the software."},
      {IDS_NO_UNIT_NAME, "Please input a unit name"},
      {IDS_OCTET_RANGE, "Each entry in the IP address field must be between 1 and 255"},
      {IDS_WRITE_FILE_FAILED, "failed to write file: %1"},
      {IDS_NAME_HAS_SEPARATOR, "Unit name should not contain a $, a : or a tab"},
      {IDS_NAME_TOO_LONG, "Unit name should not be longer than 40 characters"},
      {IDS_DESCRIPTION_HAS_SEPARATOR, "Description should not contain a $ or a tab"},
      {IDS_DESCRIPTION_TOO_LONG, "Description should not be longer than 248 characters"},
  };
  return strings;
}

std::string list_write_message(const list_write_result& result, const std::string& path) {
  // A failure at any step other than opening is reported as a write failure.
  const int id = result.failed_at == list_write_result::step::open ? IDS_OPEN_FILE_FAILED : IDS_WRITE_FILE_FAILED;
  char code[16];
  // The code is in hexadecimal: on Linux a refused open, error 13, ends in "Permission denied
  // (error d)". Eight digits and the terminator fit easily.
  std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(result.error));
  return korrin_strings().format(id, path) + "\n" + std::strerror(result.error) + " (error " + code + ")";
}
