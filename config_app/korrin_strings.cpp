#include "config_app/korrin_strings.h"

#include <map>

namespace {

const std::map<int, std::string>& table() {
  static const std::map<int, std::string> strings = {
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
  };
  return strings;
}

}  // namespace

std::string load_string(int id) {
  const auto found = table().find(id);
  return found != table().end() ? found->second : std::string();
}

std::string format_string(int id, const std::string& argument) {
  std::string text = load_string(id);
  if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}
