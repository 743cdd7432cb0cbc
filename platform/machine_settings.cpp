#include "platform/machine_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/machine.h"
#include "platform/registry.h"

namespace plat {
namespace {

// What the registry files look like on disk: any write to the registry
// changes it, so settings read under one signature stay valid while it holds.
using file_stamp = std::tuple<long long, long long, long long, long long>;  // inode, size, seconds, nanoseconds
using signature = std::tuple<std::string, file_stamp, file_stamp>;

file_stamp stamp_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {static_cast<long long>(info.st_ino), static_cast<long long>(info.st_size),
          static_cast<long long>(info.st_mtim.tv_sec), static_cast<long long>(info.st_mtim.tv_nsec)};
}

signature current_signature() {
  const std::string file = registry_file();
  return {file, stamp_of(file), stamp_of(file + "-wal")};
}

std::mutex cache_guard;  // guards the two below
signature cached_under;
std::map<std::string, std::string> cache;  // setting name -> value, "" when missing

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
  std::lock_guard lock(cache_guard);
  const signature now = current_signature();
  if (now != cached_under) {
    cache.clear();
    cached_under = now;
  }
  auto found = cache.find(name);
  if (found == cache.end()) found = cache.emplace(name, read_setting(name)).first;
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
