#include "platform/windows_folders.h"

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/version.h"

namespace plat {
namespace {

// `folder` (a drive path), made on the host when missing; empty when it
// cannot be made.
std::string made(std::string folder) {
  const std::string host = host_path(folder);
  return host.empty() || ensure_folder(host).empty() ? std::string() : folder;
}

}  // namespace

std::string windows_folder() { return made(std::string(1, MACHINE_DRIVE) + ":\\Windows"); }

std::string system_folder() {
  const std::string windows = windows_folder();
  if (windows.empty()) return windows;
  return made(path_join(windows, platform_id() == VER_PLATFORM_WIN32_WINDOWS ? "System" : "System32"));
}

}  // namespace plat
