/*
 * Gathers printers from a network search and from the list file, merges them by name into the
 * shared korrin state, and writes that state back as a new list file. A refresh fills the working
 * list first from the search, when one is due, then from the file, and merges the entries in that
 * order. Known printers are not removed by a refresh, so one that no longer answers stays for the
 * run. The writers find their folder through the stored setting, or fall back to the current
 * directory.
 */
#include "config_app/printer_list_merge.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/dotted_address.h"
#include "common/list_file.h"
#include "common/settings_store.h"
#include "config_app/korrin_strings.h"
#include "config_app/korrin_trace.h"
#include "discovery/discovery_settings.h"
#include "discovery/unit_descriptions.h"
#include "discovery/unit_list.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/message_box.h"


namespace {

constexpr int SETTING_BUFFER = 100;
constexpr int WRITER_BUFFER = 40;  // what the writers' folder readers hold
constexpr int SEARCH_INTERVAL = 10;

// One shared buffer, overwritten by each search; nothing may keep pointers into it across
// searches.
unit_record units[KORRIN_UNIT_CAPACITY];

int network_search(int hop_limit, int base_port, int naming_mode, printer_record* printers, int capacity) {
  // These settings must come before the listing: the naming mode and base port are not arguments
  // of the later calls and reach discovery only here.
  disc_set_program(disc_program::korrin);
  disc_set_defaults("SN", "Printer", "HP MIO Printer", static_cast<std::uint16_t>(base_port), naming_mode);
  const int unit_count = disc_list_units(units, KORRIN_UNIT_CAPACITY, hop_limit, 0);
  korrin_tracef("%d units found.", unit_count);
  return disc_get_printers(units, unit_count, printers, capacity, 0);
}

search_function search = network_search;

// A number setting, or nothing when it cannot be read.
bool read_number(const char* name, int& value) {
  // On failure `value` is left alone, so callers set their default first. A stored text that is
  // not a number counts as read and gives 0.
  char text[SETTING_BUFFER];
  if (kiv_get_registry_string(QLX_KEY, name, text, sizeof text) != 0) return false;
  value = std::atoi(text);
  return true;
}

// The description as written to the file: from after the first colon among
// its first 10 characters, or whole.
const char* file_description(const char* description) {
  // "1st: Lobby" gives " Lobby", blank included. In "Laser room: B" the colon is the eleventh
  // character, so the text stays whole.
  for (int i = 0; i < 10 && description[i] != '\0'; ++i) {
    if (description[i] == ':') return description + i + 1;
  }
  return description;
}

// Replaces the list file with the version line and `printer_lines`; false,
// with a message box that names the cause, when it cannot.
bool replace_list_file(const std::string& path, const std::string& printer_lines) {
  const list_write_result result = write_list_file(path, printer_lines);
  if (result.ok()) return true;
  plat::message_box(list_write_message(result, path), KORRIN_TITLE, plat::MB_OK);
  return false;
}

}  // namespace

void set_printer_search(search_function replacement) {
  // An empty function brings the network search back, so `search` can always be called.
  search = replacement ? std::move(replacement) : search_function(network_search);
}

void merge_printer(const printer_record& record) {
  int index = -1;
  // A known printer keeps its place in the list, which matters because the first 30 written are
  // the selected ones.
  for (int i = 0; i < korrin.printer_count && index < 0; ++i) {
    if (std::strcmp(korrin.printer_list[i].name, record.name) == 0) index = i;
  }
  if (index < 0) {
    // With a full list a new name is dropped silently, while a known name is still updated.
    if (korrin.printer_count >= PRINTER_LIST_CAPACITY) return;
    index = korrin.printer_count++;
  }
  korrin.printer_list[index] = record;
  korrin.printer_list[index].state = 0;
  korrin.printer_list[index].port_type &= ~8u;
}

void update_printer_list() {
  korrin_trace(0, "update_printer_list() called.");
  korrin.found_count = 0;
  // Exactly 10 seconds is not enough: after a call at 100, one at 110 skips the search and one at
  // 111 runs it.
  const bool due = korrin.last_search_time + SEARCH_INTERVAL < plat::clock_calendar_time();
  // Skipped calls move the time too, so calls at 100, 108 and 116 search just once.
  korrin.last_search_time = plat::clock_calendar_time();
  if (due) {
    korrin_trace(0, "Will perform IP search.");
    int hop_limit = 2;
    read_number("Max Hops", hop_limit);
    int base_port = 10000;
    if (!read_number("Port Base", base_port)) {
      base_port = 10000;
      korrin_tracef("Unable to read port from registry, using default value of %d.\n", base_port);
    }
    // Keeps the low 16 bits: a stored 70000 becomes 4464.
    base_port = static_cast<std::uint16_t>(base_port);
    korrin_tracef("Setting socket default to %d.", base_port);
    read_number("Naming Mode", korrin.discovery_naming_mode);
    korrin_tracef("Setting naming mode to %d.", korrin.discovery_naming_mode);
    korrin.found_count = search(hop_limit, base_port, korrin.discovery_naming_mode, korrin.found_printers, PRINTER_LIST_CAPACITY);
    korrin_tracef("%d printers found from discovery.", korrin.found_count);
    // Taken again so that a long search does not use up its own waiting time.
    korrin.last_search_time = plat::clock_calendar_time();
  } else {
    korrin_trace(0, "Skipping IP search since less than 10 seconds since last search.");
  }
  char folder[SETTING_BUFFER];
  if (kiv_get_registry_string(QLX_KEY, "Configuration File Directory", folder, sizeof folder) == 0) {
    korrin_trace(0, "Calling add_printers_from_file()");
    // The count goes in as well as out, so the file's printers share the array and its capacity
    // with those just found.
    korrin.found_count = add_printers_from_file(list_reader::configuration, folder, korrin.found_printers, korrin.found_count,
                                         PRINTER_LIST_CAPACITY, korrin_trace);
    korrin_tracef("%d printers found from discovery AND from file.", korrin.found_count);
  } else {
    korrin_trace(0, "Unable to open configuration directory key.");
  }
  // When two entries have the same name, the later one wins.
  for (int i = 0; i < korrin.found_count; ++i) merge_printer(korrin.found_printers[i]);
}

namespace {

// The size in bytes of a stored value; none when it is not there.
std::optional<DWORD> stored_size(key_path path, const char* name) {
  const plat::reg_key key = open_key(path);
  if (key == KEY_FAILED) return std::nullopt;
  DWORD size = 0;
  // Without a data buffer the query just reports the size, which shows that a value exists even
  // when it is too long for the readers.
  const LONG result = plat::reg_query_value(key, name, nullptr, nullptr, &size);
  plat::reg_close_key(key);
  return result == 0 ? std::optional<DWORD>(size) : std::nullopt;
}

}  // namespace

std::string config_directory() {
  const char* const name = "Configuration File Directory";
  char folder[WRITER_BUFFER];
  // This read fails both for a missing value and for one that does not fit; the size query below
  // tells them apart.
  if (kiv_get_registry_string(QLX_KEY, name, folder, sizeof folder) == 0) return folder;
  // A stored folder too long for the 40-byte readers is still the user's
  // folder: it is used as it is and never replaced, whatever its length.
  const std::optional<DWORD> size = stored_size(QLX_KEY, name);
  if (size) {
    std::vector<char> whole(*size + 1);
    if (kiv_get_registry_string(QLX_KEY, name, whole.data(), static_cast<int>(whole.size())) == 0) {
      return whole.data();
    }
  }
  const std::string working = plat::current_directory();
  if (working.empty()) return {};
  // Only a folder that the readers can take back is stored, and never over
  // a stored value.
  if (!size && working.size() < WRITER_BUFFER) {
    // A folder of 39 characters is stored as 40 bytes with its terminator; one of 40 is used for
    // this call but not stored.
    kiv_set_registry_string(QLX_KEY, name, working.c_str(), static_cast<int>(working.size() + 1));
  }
  return working;
}

bool regenerate_printer_list() {
  // The folder must be settled before the refresh: this call may store it, and the refresh reads
  // the stored value to find the old list. The other way round, a list already in that folder
  // could be overwritten without its printers being merged.
  const std::string path = plat::path_join(config_directory(), LIST_FILE_NAME);
  update_printer_list();
  std::string lines;
  int written = 0;
  for (int i = 0; i < korrin.printer_count; ++i) {
    const printer_record& p = korrin.printer_list[i];
    // Unnamed entries are not counted in `written`, so they do not use up one of the 30 selected
    // places.
    if (p.name[0] == '\0') continue;
    lines += format_line({p.name, dotted_address(p.address), std::to_string(ntohs(p.port)),
                          file_description(p.description), written < SELECTED_PRINTERS_MAX ? "S" : ""},
                         line_ending::feed);
    ++written;
  }
  return replace_list_file(path, lines);
}

// Touches the file alone; the printers in korrin.printer_list stay.
bool reset_printer_list() { return replace_list_file(plat::path_join(config_directory(), LIST_FILE_NAME), ""); }
