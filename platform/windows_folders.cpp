#include "platform/windows_folders.h"

#include "platform/machine.h"
#include "platform/version.h"

namespace plat {

std::string windows_folder() {
  const std::string c = drive_c();
  return c.empty() ? c : ensure_folder(path_join(c, "Windows"));
}

std::string system_folder() {
  const std::string windows = windows_folder();
  if (windows.empty()) return windows;
  return ensure_folder(path_join(windows, platform_id() == VER_PLATFORM_WIN32_WINDOWS ? "System" : "System32"));
}

}  // namespace plat
