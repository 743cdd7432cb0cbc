// The unit search: SNMP probes broadcast to every network of the table, the
// answering units collected into a list, then asked for their base ports and
// named by the naming mode. Runs on the calling thread; one search at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "discovery/snmp_messages.h"
#include "platform/win_types.h"

inline constexpr int OTHER_RESPONDERS_CAPACITY = 500;
inline constexpr int SNMP_PORT = 161;
inline constexpr int WAKE_UP_PORT = 9;
inline constexpr int SNMP_BUFFER = 200;

// One unit. Its first four fields are a socket address used unchanged for
// sending to the unit.
struct unit_record {
  std::uint16_t family;   // AF_INET
  std::uint16_t port;     // the unit's base TCP port, network byte order
  std::uint32_t address;  // network byte order
  std::uint8_t zero[8];
  char name[41];
  char description[256];
  std::int32_t state;     // 0 when added, 2 once its printers are built
};

static_assert(offsetof(unit_record, address) == offsetof(sockaddr_in, sin_addr));
static_assert(offsetof(unit_record, name) == sizeof(sockaddr_in));

inline constexpr int UNIT_EXPANDED = 2;

// Searches and appends the units found to `list` from `start_count` on;
// returns the number of units in the list (0 when sockets cannot be used).
int disc_list_units(unit_record* list, int capacity, int hop_limit, int start_count);

// The pieces of a search, for the tests.
using hardware_address = BYTE[6];

// Reverses the bit order within each of the six bytes.
void bit_reverse(hardware_address address);
// The last three bytes as a big-endian number, shifted right by 3.
std::uint32_t serial_number(const hardware_address address);
// Handles one probe answer from `from`; returns the new unit count.
int take_probe_answer(const community_name& community, unit_record* list, int count, int capacity, const BYTE* data,
                      int length, const sockaddr_in& from);
// Adds a unit unless the list is full or holds its address; returns the new count.
int add_unit(unit_record* list, int count, int capacity, const sockaddr_in& from, const hardware_address address);
// The answers to the private queries (read_private_answer, error status 0)
// from `from`. A unit with a foreign hardware address tells its serial
// number in six digits: the unit is added; the new count.
int take_serial_answer(unit_record* list, int count, int capacity, const private_answer& answer,
                       const sockaddr_in& from);
// A listed unit's base port in the last two of four bytes; 0 gives `base_port`.
void take_base_port_answer(unit_record* list, int count, const private_answer& answer, const sockaddr_in& from,
                           std::uint16_t base_port);
// A listed unit's name, at most 40 characters; an empty name or one starting
// with a blank leaves the unit's name as it is.
void take_unit_name_answer(unit_record* list, int count, const private_answer& answer, const sockaddr_in& from);

extern sockaddr_in other_responders[OTHER_RESPONDERS_CAPACITY];
extern int other_responder_count;
