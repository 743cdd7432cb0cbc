/*
 * Answers which Windows the machine plays by asking its settings on each call; platform_id goes
 * through get_version, so both accept the same ids.
 */
#include "platform/version.h"

#include <cstdlib>
#include <string>

#include "platform/last_error.h"
#include "platform/machine_settings.h"

namespace plat {
namespace {

// Text that starts with no number gives 0, which get_version refuses as a platform id.
DWORD to_number(const std::string& text) { return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10)); }

}  // namespace

BOOL get_version(os_version_info* info) {
  if (info == nullptr) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD id = to_number(machine_setting("Platform Id", "2"));
  if (id != VER_PLATFORM_WIN32_WINDOWS && id != VER_PLATFORM_WIN32_NT) {
    set_last_error(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Written only once the id has passed, so a failed call leaves `info` untouched.
  info->platform_id = id;
  info->major_version = 4;
  info->minor_version = 0;
  info->build_number = to_number(machine_setting("Build Number", id == VER_PLATFORM_WIN32_NT ? "1381" : "950"));
  return TRUE;
}

DWORD platform_id() {
  os_version_info info{};
  return get_version(&info) ? info.platform_id : 0;
}

}  // namespace plat
