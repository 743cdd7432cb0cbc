// The discovery settings: one shared instance for the life of the program,
// set by disc_set_defaults and kept between searches. Only one search runs at
// a time.
#pragma once

#include <cstdint>

#include "discovery/snmp_messages.h"

// Which program's discovery this is: the two differ in how masks of learned
// networks are chosen and under which key their settings live.
enum class disc_program { korrin, discover };

inline constexpr int NAMING_SERIAL = 0;
inline constexpr int NAMING_ADDRESS = 1;
inline constexpr int NAMING_DNS = 2;
inline constexpr int NAMING_UNIT_NAME = 3;

struct discovery_settings {
  char name_prefix[41];
  char default_description[256];
  char mio_description[256];
  std::uint16_t base_port;
  int naming_mode;
  disc_program program;
};

// The fixed prefix of serial-number names in naming mode 3.
inline constexpr const char* FIXED_NAME_PREFIX = "KSV_";

discovery_settings& disc_settings();

// Copies the texts (cut to their fields) and sets the base port; the naming
// mode is taken only when it is 0 to 3.
void disc_set_defaults(const char* prefix, const char* default_description, const char* mio_description,
                       std::uint16_t base_port, int naming_mode);

void disc_set_program(disc_program program);

// The SNMP community name: the value "SNMP Community" under the program's key
// when it holds exactly six printable characters, else "public". Never
// printed or traced.
community_name disc_community();
