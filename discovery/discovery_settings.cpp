/*
 * Keeps the one settings object of the discovery, filled at load so that it holds usable values
 * before any setter runs. The setters replace parts of it without a lock. The community name is
 * not stored there: each call reads it from the registry, under a key chosen by the program
 * setting.
 */
#include "discovery/discovery_settings.h"

#include <cstdio>
#include <cstring>

#include "common/settings_store.h"

namespace {

discovery_settings settings{"KSV_", "Print Server", "Ethernet Interface for HP Printer", 10000, NAMING_SERIAL,
                            disc_program::korrin};

constexpr community_name DEFAULT_COMMUNITY{{'p', 'u', 'b', 'l', 'i', 'c'}};

}  // namespace

discovery_settings& disc_settings() { return settings; }

void disc_set_defaults(const char* prefix, const char* default_description, const char* mio_description,
                       std::uint16_t base_port, int naming_mode) {
  std::snprintf(settings.name_prefix, sizeof settings.name_prefix, "%s", prefix);
  std::snprintf(settings.default_description, sizeof settings.default_description, "%s", default_description);
  std::snprintf(settings.mio_description, sizeof settings.mio_description, "%s", mio_description);
  settings.base_port = base_port;
  // A mode outside 0 to 3, such as 7, leaves the earlier one standing, though the other fields
  // have already changed.
  if (naming_mode >= NAMING_SERIAL && naming_mode <= NAMING_UNIT_NAME) settings.naming_mode = naming_mode;
}

void disc_set_program(disc_program program) { settings.program = program; }

community_name disc_community() {
  const plat::reg_key key = open_key(settings.program == disc_program::korrin ? QLX_KEY : KAV_KEY);
  if (key == KEY_FAILED) return DEFAULT_COMMUNITY;
  char text[COMMUNITY_LENGTH + 3] = {};  // the last byte always ends the text
  // Room for two bytes beyond the six lets a longer value show its length: seven characters give a
  // strlen of 7 and are refused, not cut to six.
  DWORD size = sizeof text - 1;
  const LONG result = plat::reg_query_value(key, "SNMP Community", nullptr, reinterpret_cast<BYTE*>(text), &size);
  plat::reg_close_key(key);
  if (result != plat::ERROR_SUCCESS || std::strlen(text) != COMMUNITY_LENGTH) return DEFAULT_COMMUNITY;
  community_name community{};
  for (int i = 0; i < COMMUNITY_LENGTH; ++i) {
    if (text[i] < 0x21 || text[i] > 0x7E) return DEFAULT_COMMUNITY;
    community.bytes[i] = text[i];
  }
  return community;
}
