// Monitor registrations and the loading of monitor libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/drives.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/root_trust.h"
#include "platform/spooler_internal.h"
#include "platform/windows_folders.h"

namespace plat {
namespace {

using spooler::MONITORS_KEY;

std::string monitor_key(const std::string& name) { return std::string(MONITORS_KEY) + "\\" + name; }

// A library is named by its bare file name and found only in the system folder.
bool bare_file_name(const char* name) {
  const std::string text = name != nullptr ? name : "";
  return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string::npos;
}

struct loaded_monitor {
  void* library;
  monitor_functions table;
};

std::mutex monitors_guard;  // guards `loaded`
// Initialised monitors by registration: the monitor's name (in lower case, as
// the registry compares names) and the full path of its library. A monitor
// registered again with another library, or on another machine folder, is
// loaded afresh; a library once loaded stays loaded, since a table handed out
// may still be in use.
std::map<std::string, loaded_monitor> loaded;

std::string loaded_key(const std::string& name, const std::string& library_path) {
  std::string key;
  for (const char c : name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return key + '\n' + library_path;
}

// The host path of a library in the system folder; empty when there is none
// (without a system folder the name alone would be taken from the root of
// the current drive).
std::string library_path(const char* name) {
  const std::string system = system_folder();
  return system.empty() ? system : host_path(path_join(system, name));
}

// Opens the library at a host path and finds its entry point; null with the
// last error. Root loads no library that another user could have changed.
void* open_library(const std::string& path, initialize_monitor_fn* entry) {
  if (::geteuid() == 0 && (!root_refusal().empty() || !untrusted_path(path, 0).empty())) {
    set_last_error(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    set_last_error(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  *entry = reinterpret_cast<initialize_monitor_fn>(::dlsym(library, MONITOR_ENTRY_POINT));
  if (*entry == nullptr) {
    ::dlclose(library);
    set_last_error(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return library;
}

bool monitor_exists(const std::string& name) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, monitor_key(name).c_str(), KEY_READ, &key) != ERROR_SUCCESS) return false;
  reg_close_key(key);
  return true;
}

}  // namespace

BOOL add_monitor(const char* /*server*/, DWORD level, const monitor_info_2* info) {
  if (level != 2 || info == nullptr || info->name == nullptr || *info->name == '\0' ||
      std::string(info->name).find('\\') != std::string::npos) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!bare_file_name(info->dll_name)) {
    set_last_error(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (monitor_exists(info->name)) {
    set_last_error(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    return FALSE;
  }
  initialize_monitor_fn entry = nullptr;
  void* library = open_library(library_path(info->dll_name), &entry);
  if (library == nullptr) return FALSE;
  ::dlclose(library);

  return spooler::write_texts(monitor_key(info->name),
                              {{"Driver", info->dll_name},
                               {"Environment", info->environment != nullptr ? info->environment : ""}});
}

BOOL delete_monitor(const char* /*server*/, const char* /*environment*/, const char* name) {
  // A monitor name is one key name: an empty one or one with a separator
  // would reach other keys.
  if (name == nullptr || *name == '\0' || std::strchr(name, '\\') != nullptr || !monitor_exists(name)) {
    set_last_error(ERROR_UNKNOWN_PRINT_MONITOR);
    return FALSE;
  }
  return spooler::answer(reg_delete_tree(HKEY_LOCAL_MACHINE, monitor_key(name).c_str()));
}

BOOL enum_monitors(const char* /*server*/, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (level != 1 && level != 2) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto names = spooler::subkeys(MONITORS_KEY);
  if (!names) return FALSE;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : *names) {
    if (level == 1) {
      rows.push_back({name});
    } else {
      rows.push_back({name, spooler::read_text(monitor_key(name), "Environment"),
                      spooler::read_text(monitor_key(name), "Driver")});
    }
  }
  if (level == 1) {
    return spooler::pack_answer<monitor_info_1>(rows, buffer, size, needed, returned,
                                                [](const std::vector<char*>& t) { return monitor_info_1{t[0]}; });
  }
  return spooler::pack_answer<monitor_info_2>(
      rows, buffer, size, needed, returned,
      [](const std::vector<char*>& t) { return monitor_info_2{t[0], t[1], t[2]}; });
}

const monitor_functions* load_monitor(const char* name) {
  // The registration is asked every time: a monitor deleted since it was
  // loaded is no longer to be had.
  const std::string driver = name != nullptr ? spooler::read_text(monitor_key(name), "Driver") : std::string();
  if (driver.empty()) {
    set_last_error(ERROR_UNKNOWN_PRINT_MONITOR);
    return nullptr;
  }
  if (!bare_file_name(driver.c_str())) {
    set_last_error(ERROR_INVALID_NAME);
    return nullptr;
  }
  const std::string path = library_path(driver.c_str());
  const std::string key = loaded_key(name, path);
  std::lock_guard lock(monitors_guard);
  if (const auto found = loaded.find(key); found != loaded.end()) return &found->second.table;
  initialize_monitor_fn entry = nullptr;
  void* library = open_library(path, &entry);
  if (library == nullptr) return nullptr;
  loaded_monitor monitor{library, {}};
  const spooler::platform_text root(monitor_key(name));
  if (!entry(root.get(), &monitor.table)) {
    ::dlclose(library);
    return nullptr;  // the monitor has set the last error
  }
  return &loaded.emplace(key, monitor).first->second.table;
}

std::string port_monitor(const char* port_name) {
  for (const std::string& name : spooler::subkeys(MONITORS_KEY).value_or(std::vector<std::string>())) {
    const monitor_functions* table = load_monitor(name.c_str());
    if (table == nullptr || table->enum_ports == nullptr) continue;
    DWORD needed = 0, count = 0;
    table->enum_ports(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (!table->enum_ports(nullptr, 1, buffer.data(), needed, &needed, &count)) continue;
    for (DWORD i = 0; i < count; ++i) {
      port_info_1 info{};
      std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
      if (spool_text_to_ansi(info.name) == port_name) return name;
    }
  }
  return {};
}

}  // namespace plat
