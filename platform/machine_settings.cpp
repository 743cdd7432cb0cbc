#include "platform/machine_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/registry.h"
#include "platform/registry_connection.h"
#include "platform/registry_store.h"

namespace plat {
namespace {

// Settings read under one stamp of the registry's contents stay valid while
// it holds: any committed change, by any thread or process, and a file put in
// the registry's place give another. Each thread keeps its own, as it has its
// own connection.
struct settings_cache {
  std::optional<regdb::contents_stamp> read_under;
  std::map<std::string, std::string, std::less<>> values;  // name -> value, "" when missing
};
thread_local settings_cache cache;

std::optional<regdb::contents_stamp> current_stamp() {
  try {
    using regdb::connection;
    return connection::current(connection::file_check::at_intervals).stamp();
  } catch (const regdb::sqlite_failure&) {
    return std::nullopt;
  }
}

std::string read_setting(const char* name) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_READ, &key) != ERROR_SUCCESS) return {};
  BYTE data[512];
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  const LONG result = reg_query_value(key, name, &type, data, &size);
  reg_close_key(key);
  if (result != ERROR_SUCCESS) return {};
  if (type == REG_DWORD && size == 4) {
    std::uint32_t number = 0;
    std::memcpy(&number, data, 4);
    return std::to_string(number);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::string machine_setting(const char* name, const std::string& fallback) {
  const auto now = current_stamp();
  if (!now || now != cache.read_under) {
    cache.values.clear();
    cache.read_under = now;
  }
  // An unusable registry is asked again next time.
  if (!now) return fallback;
  auto found = cache.values.find(name);
  if (found == cache.values.end()) found = cache.values.emplace(name, read_setting(name)).first;
  return found->second.empty() ? fallback : found->second;
}

std::chrono::milliseconds machine_setting_ms(const char* name, std::chrono::milliseconds fallback,
                                             std::chrono::milliseconds most) {
  const std::string text = machine_setting(name, "");
  char* end = nullptr;
  const long long count = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || count < 0) return fallback;
  return std::min(std::chrono::milliseconds(count), most);
}

}  // namespace plat
