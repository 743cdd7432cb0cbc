// The monitor registration calls of the installation (libostrav.so).
#include "installer/ostrav.h"

#include <cstring>

#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/spooler.h"
#include "platform/version.h"

namespace {

constexpr DWORD ENUM_BUFFER_SIZE = 10000;
constexpr std::size_t TEXT_BUFFER_SIZE = 80;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  return *a == *b;
}

enum class outcome { added, refused, add_failed };

// Registers the monitor named by "NAME|LIBRARY" (cut at the first bar) for
// the environment of this machine. The text is cut in the caller's buffer;
// one that does not fit is refused.
outcome install_monitor(const char* text, char (&buffer)[TEXT_BUFFER_SIZE]) {
  plat::os_version_info version{};
  if (!plat::get_version(&version) || text == nullptr) return outcome::refused;
  if (std::strlen(text) >= TEXT_BUFFER_SIZE) return outcome::refused;
  std::strcpy(buffer, text);
  char* bar = std::strchr(buffer, '|');
  if (bar == nullptr) return outcome::refused;
  *bar = '\0';
  const char* environment = nullptr;
  if (version.platform_id == plat::VER_PLATFORM_WIN32_NT) {
    environment = "Windows NT x86";
  } else if (version.platform_id == plat::VER_PLATFORM_WIN32_WINDOWS) {
    environment = "Windows 95";
  } else {
    return outcome::refused;
  }
  // The spooler keeps nothing of the structure beyond the call.
  const plat::monitor_info_2 info{buffer, const_cast<char*>(environment), bar + 1};
  return plat::add_monitor(nullptr, 2, &info) ? outcome::added : outcome::add_failed;
}

}  // namespace

int isMonitorInstalled(void* /*window*/, std::int32_t* /*value*/, const char* text) {
  if (text == nullptr) return 0;
  alignas(plat::monitor_info_1) BYTE buffer[ENUM_BUFFER_SIZE];
  DWORD needed = 0, returned = 0;
  if (!plat::enum_monitors(nullptr, 1, buffer, sizeof buffer, &needed, &returned)) return 0;
  for (DWORD i = 0; i < returned; ++i) {
    plat::monitor_info_1 info{};
    std::memcpy(&info, buffer + i * sizeof info, sizeof info);
    if (info.name != nullptr && same_name(info.name, text)) return 1;
  }
  return 0;
}

int vxIns(void* /*window*/, std::int32_t* /*value*/, const char* text) {
  char buffer[TEXT_BUFFER_SIZE];
  const outcome result = install_monitor(text, buffer);
  if (result == outcome::added) return 1;
  if (result == outcome::add_failed) plat::message_box("addmon", "failure", plat::MB_OK);
  return 0;
}

int vxInstallMonitor(void* /*window*/, std::int32_t* /*value*/, const char* text) {
  char buffer[TEXT_BUFFER_SIZE];
  return install_monitor(text, buffer) == outcome::added ? 1 : 0;
}

int vxDeleteMonitor(void* /*window*/, std::int32_t* /*value*/, const char* text) {
  // A monitor's name is one registry level: an empty one or one with a
  // backslash would name the monitors' key itself or a key inside one.
  if (text == nullptr || *text == '\0' || std::strchr(text, '\\') != nullptr) {
    plat::set_last_error(plat::ERROR_UNKNOWN_PRINT_MONITOR);
    return 0;
  }
  return plat::delete_monitor(nullptr, nullptr, text) ? 1 : 0;
}
