// Port enumeration: one port per entry of master_list, at level 1 (name) or
// level 2 (name, monitor name, description, type), UTF-16 on Windows NT and
// ANSI on Windows 95. Structures fill the buffer from its start, texts from
// its end downwards.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "common/dotted_address.h"
#include "monitor/entry_points.h"
#include "monitor/monitor_state.h"
#include "monitor/monitor_trace.h"
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/version.h"

namespace {

// One text converted to UTF-16; a text that does not convert counts as empty.
struct wide_text {
  char16_t units[DESCRIPTION_SIZE + 1] = {};
  int length = 0;  // without the terminator

  explicit wide_text(const char* ansi) {
    const int count = plat::ansi_to_wide(ansi, -1, units, DESCRIPTION_SIZE + 1);
    length = count > 0 ? count - 1 : 0;
    units[length] = u'\0';
  }
};

// Bytes one text takes below the end of the free space: UTF-16 with its
// terminator and 2 free bytes above it on Windows NT, packed ANSI on 95.
DWORD text_size(const char* text, DWORD platform) {
  if (platform == plat::VER_PLATFORM_WIN32_NT) return static_cast<DWORD>(2 * (wide_text(text).length + 1) + 2);
  return static_cast<DWORD>(std::strlen(text) + 1);
}

// Places one text so that it (and on NT its 2 free bytes) ends at `end`;
// returns where it starts.
BYTE* place_text(BYTE* end, const char* text, DWORD platform, wide_text** last_conversion, wide_text& slot) {
  if (platform == plat::VER_PLATFORM_WIN32_NT) {
    slot = wide_text(text);
    const std::size_t bytes = 2 * static_cast<std::size_t>(slot.length + 1);
    BYTE* start = end - bytes - 2;
    std::memcpy(start, slot.units, bytes);
    *last_conversion = &slot;
    return start;
  }
  const std::size_t bytes = std::strlen(text) + 1;
  BYTE* start = end - bytes;
  std::memcpy(start, text, bytes);
  return start;
}

void trace_conversion(const wide_text& conversion) {
  char text[30 * 5 + 2];
  int at = 0;
  for (int i = 0; i < 30; ++i) {
    at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%04X ", conversion.units[i]);
    if (i == 20) text[at++] = '\n';
  }
  text[at] = '\0';
  monitor_trace(0, text);
}

void trace_port(const printer_record& entry) {
  monitor_tracef(0, "HeyNow  \"%s\": %s [%d]", entry.name, dotted_address(entry.address).c_str(), ntohs(entry.port));
}

}  // namespace

DWORD port_info_size(const printer_record& entry, DWORD level, DWORD platform) {
  DWORD size = text_size(entry.name, platform);
  if (level == 1) return static_cast<DWORD>(sizeof(plat::port_info_1)) + size;
  size += text_size(MONITOR_NAME, platform) + text_size(entry.description, platform);
  return static_cast<DWORD>(sizeof(plat::port_info_2)) + size;
}

BYTE* copy_port_info(BYTE* position, BYTE* end, const printer_record& entry, DWORD level) {
  const DWORD platform = plat::platform_id();
  if (platform == 0) return nullptr;
  const bool nt = platform == plat::VER_PLATFORM_WIN32_NT;
  wide_text name_slot(""), monitor_slot(""), description_slot("");
  wide_text* last_conversion = nullptr;

  if (level == 1) {
    monitor_trace(0, nt ? "copy_port_info(): POINT A" : "copy_port_info(): POINT B");
    plat::port_info_1 info{place_text(end, entry.name, platform, &last_conversion, name_slot)};
    std::memcpy(position, &info, sizeof info);
    if (last_conversion != nullptr) trace_conversion(*last_conversion);
    return position + sizeof info;
  }
  monitor_trace(0, nt ? "copy_port_info(): POINT D" : "copy_port_info(): POINT E");
  BYTE* name = place_text(end, entry.name, platform, &last_conversion, name_slot);
  BYTE* monitor = place_text(name, MONITOR_NAME, platform, &last_conversion, monitor_slot);
  BYTE* description = place_text(monitor, entry.description, platform, &last_conversion, description_slot);
  plat::port_info_2 info{name, monitor, description, entry.port_type, 0};
  std::memcpy(position, &info, sizeof info);
  if (last_conversion != nullptr) trace_conversion(*last_conversion);
  return position + sizeof info;
}

BOOL KivEnumPorts(plat::spool_text /*server*/, DWORD level, BYTE* ports, DWORD size, DWORD* needed,
                  DWORD* returned) {
  *returned = 0;
  DWORD error = 0;
  if (level != 1 && level != 2) {
    monitor_trace(1, "KivEnumPorts() called with invalid level.");
    return FALSE;
  }
  monitor_trace(0, "KivEnumPorts() called.\n");
  update_printer_list();
  std::lock_guard lock(list_lock);
  const DWORD platform = plat::platform_id();
  if (platform == 0) return FALSE;  // the version query has set the last error

  trace_port(master_list[0]);
  *needed = 0;
  *returned = 0;
  monitor_tracef(0, " cbBuf = %ld.", static_cast<long>(size));
  monitor_trace(0, "KivEnumPorts() returning the following ports.\n");
  DWORD remaining = size;
  DWORD entry_size = 0;
  BYTE* position = ports;
  for (int i = 0; i < master_count; ++i) {
    entry_size = port_info_size(master_list[i], level, platform);
    *needed += entry_size;
    if (remaining < entry_size) {
      error = plat::ERROR_INSUFFICIENT_BUFFER;
      remaining = 0;
      continue;
    }
    trace_port(master_list[i]);
    position = copy_port_info(position, position + remaining, master_list[i], level);
    if (position == nullptr) return FALSE;
    ++*returned;
    remaining -= entry_size;
  }
  *needed += 4096;
  monitor_trace(0, "Returning from KivEnumPorts().\n");
  monitor_tracef(0, "pcbNeeded = %ld, pcReturned = %ld", static_cast<long>(*needed), static_cast<long>(*returned));
  if (error != 0) {
    monitor_tracef(0, "NOT ENOUGH SPACE!! storage_avail = %d size = %d", static_cast<int>(remaining),
                   static_cast<int>(entry_size));
    plat::set_last_error(plat::ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  monitor_trace(0, "Returning OK.");
  return TRUE;
}
