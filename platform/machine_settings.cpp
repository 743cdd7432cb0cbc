#include "platform/machine_settings.h"

#include <cstring>

#include "platform/registry.h"

namespace plat {

std::string machine_setting(const char* name, const std::string& fallback) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_READ, &key) != ERROR_SUCCESS) {
    return fallback;
  }
  BYTE data[512];
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  const LONG result = reg_query_value(key, name, &type, data, &size);
  reg_close_key(key);
  if (result != ERROR_SUCCESS) return fallback;
  if (type == REG_DWORD && size == 4) {
    std::uint32_t number = 0;
    std::memcpy(&number, data, 4);
    return std::to_string(number);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text.empty() ? fallback : text;
}

}  // namespace plat
