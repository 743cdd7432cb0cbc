#include "config_app/korrin_strings.h"

#include <map>

namespace {

const std::map<int, std::string>& table() {
  static const std::map<int, std::string> strings = {
      {IDS_NO_INSTALL_LOG,
       "The log file created when IP-QLX was installed cannot be found.  The software cannot be automatically "
       "deleted."},
      {IDS_NO_UNINSTALL_UTILITY,
       "Unable to spawn the Windows uninstall utility.  IP-QLX has not been completely removed."},
      {IDS_OPEN_FILE_FAILED, "failed to open file: %1"},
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
