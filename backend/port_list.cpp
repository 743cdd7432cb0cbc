/*
 * Asks the port monitor for its ports and writes each as a line of the device list. monitor_ports
 * hands on names and descriptions as the monitor gives them; device_line does the trimming,
 * escaping and quoting.
 */
#include "backend/port_list.h"

#include <cstring>

#include "backend/device_uri.h"
#include "platform/last_error.h"
#include "platform/spooler.h"

namespace {

// `text` in double quotes, its quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::optional<std::vector<port_entry>> monitor_ports(const char* monitor) {
  const plat::monitor_functions* functions = plat::load_monitor(monitor);
  if (functions == nullptr || functions->enum_ports == nullptr) return std::nullopt;
  // Asked twice, as the spooler asks: once for the size, once for the ports.
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  if (!functions->enum_ports(nullptr, 2, nullptr, 0, &needed, &count)) {
    // Just a buffer that is too small leads to the second call; another error stays as the
    // thread's last error for the caller.
    if (plat::get_last_error() != plat::ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.assign(needed, 0);
    if (!functions->enum_ports(nullptr, 2, buffer.data(), needed, &needed, &count)) return std::nullopt;
  }
  std::vector<port_entry> ports;
  for (DWORD i = 0; i < count; ++i) {
    plat::port_info_2 info{};
    // Copied out because the buffer is plain bytes, not port_info_2 objects.
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    ports.push_back({plat::spool_text_to_ansi(info.port_name), plat::spool_text_to_ansi(info.description)});
  }
  return ports;
}

std::string device_line(const port_entry& port) {
  std::string description = port.description;
  // For a description of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased and the name takes its place.
  description.erase(description.find_last_not_of(' ') + 1);
  if (description.empty()) description = port.name;
  return "network " + device_uri(port.name) + " " + quoted("Unknown") + " " + quoted(description);
}
