/*
 * Finds units on the IP networks by broadcasting an SNMP probe and then refines the list with
 * private queries. Probe answers either add a unit or, for a foreign hardware address, go to
 * other_responders, whose members are then asked for a serial number. Base ports and names follow
 * once the list is complete, because those answers only change entries that exist. The sender's IP
 * address is the key throughout: it prevents duplicates and ties an answer to its unit. The
 * network table, the settings and other_responders are shared state, so searches must not overlap.
 */
#include "discovery/unit_list.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "discovery/discovery_settings.h"
#include "discovery/network_table.h"
#include "discovery/snmp_messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

sockaddr_in other_responders[OTHER_RESPONDERS_CAPACITY];
int other_responder_count = 0;

namespace {

constexpr BYTE UNIT_PREFIX[] = {0x02, 0x7E, 0xC1};
// UNIT_PREFIX with the bits of each byte in reverse order: 0x02 becomes 0x40, 0x7E stays, 0xC1
// becomes 0x83.
constexpr BYTE REVERSED_PREFIX[] = {0x40, 0x7E, 0x83};
constexpr int RECEIVE_BUFFER_SIZE = 131072;
constexpr int SEND_BUFFER_SIZE = 32768;
constexpr timeval ANSWER_WAIT{0, 500000};

void pause_ms(int ms) { plat::clock_sleep(std::chrono::milliseconds(ms)); }

void set_option(plat::SOCKET s, int name, int value) {
  plat::ws_setsockopt(s, SOL_SOCKET, name, &value, sizeof value);
}

// A UDP socket with the search's buffer sizes; none on failure.
plat::unique_socket query_socket() {
  plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_DGRAM, 0));
  if (!s) return s;
  // One round of queries can bring many answers at nearly the same time; they wait in this buffer
  // until they are read. A failure to set it is ignored.
  set_option(s.get(), SO_RCVBUF, RECEIVE_BUFFER_SIZE);
  set_option(s.get(), SO_SNDBUF, SEND_BUFFER_SIZE);
  return s;
}

bool wait_readable(plat::SOCKET s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // A fresh copy for each call, since select may change the time it is given.
  timeval wait = ANSWER_WAIT;
  return plat::ws_select(s + 1, &readable, nullptr, nullptr, &wait) > 0;
}

// The address is in network byte order, the port in host order. A failed send is not reported; the
// target then simply does not answer.
void send_to(plat::SOCKET s, const BYTE* data, int length, std::uint32_t address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = address;
  plat::ws_sendto(s, reinterpret_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Reads one datagram into `buffer`; its length, or -1.
int receive(plat::SOCKET s, BYTE* buffer, sockaddr_in& from) {
  // Must hold the size of `from` on entry, where recvfrom reads it as the room for the sender's
  // address. The buffer must have SNMP_BUFFER bytes.
  int from_length = sizeof from;
  return plat::ws_recvfrom(s, reinterpret_cast<char*>(buffer), SNMP_BUFFER, 0, reinterpret_cast<sockaddr*>(&from),
                           &from_length);
}

// Sends one private query per target, then takes answers one datagram per
// readable wait until 0.5 s pass without one (or `more` says stop).
template <typename Targets, typename Take, typename More>
void query_each(const community_name& community, Targets targets, private_variable variable, Take take, More more) {
  const plat::unique_socket s = query_socket();
  // Without a socket the step is skipped and the units keep the values they have.
  if (!s) return;
  pause_ms(1);
  BYTE query[PRIVATE_QUERY_LENGTH];
  build_private_query(community, variable, query);
  targets([&](std::uint32_t address) { send_to(s.get(), query, sizeof query, address, SNMP_PORT); });
  // `more` is asked first, so a full list ends the step without another wait. Each datagram starts
  // a new half second.
  while (more() && wait_readable(s.get())) {
    BYTE answer[SNMP_BUFFER];
    sockaddr_in from{};
    const int length = receive(s.get(), answer, from);
    private_answer value{};
    // The value points into `answer`, which ends with this pass of the loop, so `take` must copy
    // what it keeps. Requests all carry the same id, so `take` can tell answers apart only by
    // their sender.
    if (length > 0 && read_private_answer(answer, length, &value) && value.error_status == 0) take(value, from);
  }
}

// Writes at most 40 characters and the terminator, so the name needs 41 bytes. The number is
// padded to six digits: 15432 with prefix KSV_ gives KSV_015432.
void format_serial_name(char* name, const char* prefix, std::uint32_t serial) {
  std::snprintf(name, 41, "%s%6.6u", prefix, serial);
}

void address_text(std::uint32_t address, char* text, std::size_t size) {
  in_addr a{};
  a.s_addr = address;
  ::inet_ntop(AF_INET, &a, text, static_cast<socklen_t>(size));
}

unit_record* unit_at(unit_record* list, int count, std::uint32_t address) {
  for (int i = 0; i < count; ++i) {
    if (list[i].address == address) return &list[i];
  }
  return nullptr;
}

void wake_up(const net_entry* table, int networks) {
  const plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_DGRAM, 0));
  if (!s) return;
  // Sends to a broadcast address are refused on a socket without this option.
  set_option(s.get(), SO_BROADCAST, 1);
  pause_ms(1);
  const BYTE zeros[100] = {};
  for (int i = 0; i < networks; ++i) send_to(s.get(), zeros, sizeof zeros, directed_broadcast(table[i]), WAKE_UP_PORT);
  pause_ms(300);
}

// The probe step; -1 when its socket cannot be made, else the unit count.
int probe(const community_name& community, unit_record* list, int count, int capacity, const net_entry* table,
          int networks, int& packets) {
  const plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_DGRAM, 0));
  if (!s) return -1;
  set_option(s.get(), SO_BROADCAST, 1);
  set_option(s.get(), SO_RCVBUF, RECEIVE_BUFFER_SIZE);
  set_option(s.get(), SO_SNDBUF, SEND_BUFFER_SIZE);
  // The inner loop below reads until nothing is left; on a blocking socket it would hang after the
  // last datagram.
  plat::ws_ioctl_nonblocking(s.get(), true);
  pause_ms(100);
  BYTE request[PROBE_LENGTH];
  build_probe(community, request);
  for (int i = 0; i < networks && count < capacity; ++i) {
    send_to(s.get(), request, sizeof request, directed_broadcast(table[i]), SNMP_PORT);
  }
  pause_ms(3);
  // The outer loop waits for the next burst, the inner one empties the socket. If the list fills
  // up inside a burst, the rest is still read and counted, and add_unit leaves the count
  // unchanged.
  while (count < capacity && wait_readable(s.get())) {
    for (;;) {
      BYTE answer[SNMP_BUFFER];
      sockaddr_in from{};
      const int length = receive(s.get(), answer, from);
      if (length <= 0) break;
      ++packets;
      count = take_probe_answer(community, list, count, capacity, answer, length, from);
    }
  }
  return count;
}

void name_by_dns(unit_record* list, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = plat::ws_reverse_lookup(list[i].address);
    // A missing name or one of 40 characters or more leaves the entry as add_unit named it, which
    // in this mode is the dotted address.
    if (!name.empty() && name.size() < 40) std::snprintf(list[i].name, sizeof list[i].name, "%s", name.c_str());
  }
}

// The targets of a query to every listed unit.
auto every_unit(const unit_record* list, int count) {
  // The count is captured by value, so the targets are the units listed when every_unit is called.
  return [list, count](auto send) {
    for (int i = 0; i < count; ++i) send(list[i].address);
  };
}

}  // namespace

// Works in place on the caller's array: bit 0 moves to bit 7 and so on, and a second call restores
// the address. 0x83 becomes 0xC1.
void bit_reverse(hardware_address address) {
  for (int i = 0; i < 6; ++i) {
    BYTE b = address[i], r = 0;
    for (int bit = 0; bit < 8; ++bit) r = static_cast<BYTE>(r | (((b >> bit) & 1) << (7 - bit)));
    address[i] = r;
  }
}

// The serial number is the last three bytes without their lowest three bits: 01 E2 40 is 123456,
// and shifted right by 3 it gives 15432.
std::uint32_t serial_number(const hardware_address address) {
  return (static_cast<std::uint32_t>(address[3]) << 16 | static_cast<std::uint32_t>(address[4]) << 8 | address[5]) >> 3;
}

// The first answer from an IP address wins; later ones leave the entry as it is. Port and name are
// provisional: the base port query can replace the port, and the naming mode can replace the name.
int add_unit(unit_record* list, int count, int capacity, const sockaddr_in& from, const hardware_address address) {
  if (count >= capacity) {
    plat::console_printf("List overflow.\n");
    return count;
  }
  if (unit_at(list, count, from.sin_addr.s_addr) != nullptr) return count;
  const discovery_settings& settings = disc_settings();
  unit_record& unit = list[count];
  unit = unit_record{};
  unit.family = AF_INET;
  unit.port = htons(settings.base_port);
  unit.address = from.sin_addr.s_addr;
  const std::uint32_t serial = serial_number(address);
  switch (settings.naming_mode) {
    case NAMING_SERIAL: format_serial_name(unit.name, settings.name_prefix, serial); break;
    case NAMING_UNIT_NAME: format_serial_name(unit.name, FIXED_NAME_PREFIX, serial); break;
    default: address_text(unit.address, unit.name, sizeof unit.name); break;
  }
  // disc_get_printers expands only units in state 0.
  unit.state = 0;
  return count + 1;
}

// An address with the reversed prefix is turned round before it is added, because serial_number
// relies on the normal bit order. Any other address is remembered for the serial number query as
// long as there is room, and the count stays.
int take_probe_answer(const community_name& community, unit_record* list, int count, int capacity, const BYTE* data,
                      int length, const sockaddr_in& from) {
  if (!is_probe_answer(community, data, length)) return count;
  hardware_address address;
  std::memcpy(address, data + PROBE_ANSWER_LENGTH - 6, 6);
  if (std::memcmp(address, UNIT_PREFIX, 3) == 0) return add_unit(list, count, capacity, from, address);
  if (std::memcmp(address, REVERSED_PREFIX, 3) == 0) {
    bit_reverse(address);
    return add_unit(list, count, capacity, from, address);
  }
  if (other_responder_count < OTHER_RESPONDERS_CAPACITY) other_responders[other_responder_count++] = from;
  return count;
}

// Rebuilds the hardware address from six digits, so that add_unit can name the unit like any
// other. Times 8 undoes the shift in serial_number: "015432" gives 123456, bytes 01 E2 40, and
// 15432 again. The largest value, 999999 * 8, still fits three bytes.
int take_serial_answer(unit_record* list, int count, int capacity, const private_answer& answer,
                       const sockaddr_in& from) {
  if (answer.value_length != 6) return count;
  char digits[7] = {};
  std::memcpy(digits, answer.value, 6);
  const std::uint32_t scaled = static_cast<std::uint32_t>(std::atoi(digits)) * 8;
  const hardware_address address = {0x02, 0x7E, 0xC1, static_cast<BYTE>(scaled >> 16), static_cast<BYTE>(scaled >> 8),
                                    static_cast<BYTE>(scaled)};
  return add_unit(list, count, capacity, from, address);
}

// The port is the last two of the four value bytes. They are in network byte order like unit->port
// and are copied unswapped: 00 00 27 11 is port 10001. A zero port selects the default, and a
// sender that is not listed is ignored.
void take_base_port_answer(unit_record* list, int count, const private_answer& answer, const sockaddr_in& from,
                           std::uint16_t base_port) {
  if (answer.value_length != 4) return;
  unit_record* unit = unit_at(list, count, from.sin_addr.s_addr);
  if (unit == nullptr) return;
  std::uint16_t port = 0;
  std::memcpy(&port, answer.value + 2, 2);
  unit->port = port != 0 ? port : htons(base_port);
}

void take_unit_name_answer(unit_record* list, int count, const private_answer& answer, const sockaddr_in& from) {
  // An empty or blank name leaves the serial name from add_unit in place.
  if (answer.value_length == 0 || answer.value[0] == ' ') return;
  unit_record* unit = unit_at(list, count, from.sin_addr.s_addr);
  if (unit == nullptr) return;
  // The value has no terminator. Up to 40 characters are kept and the zero goes behind them, so
  // the name needs 41 bytes.
  const int length = answer.value_length > 40 ? 40 : answer.value_length;
  std::memcpy(unit->name, answer.value, static_cast<std::size_t>(length));
  unit->name[length] = '\0';
}

int disc_list_units(unit_record* list, int capacity, int hop_limit, int start_count) {
  plat::wsa_data data{};
  if (plat::wsa_startup(plat::make_version(1, 1), &data) != 0) return 0;
  const int networks = disc_find_networks(net_table, NET_TABLE_CAPACITY, hop_limit);
  // The responders are global and must be emptied before the probe, or this search would also
  // query those of the last one.
  other_responder_count = 0;
  wake_up(net_table, networks);

  const community_name community = disc_community();
  int packets = 0;
  int count = probe(community, list, start_count, capacity, net_table, networks, packets);
  if (count < 0) return 0;

  // Foreign hardware addresses: units that tell their serial number.
  query_each(
      community,
      [](auto send) {
        for (int i = 0; i < other_responder_count; ++i) {
          other_responders[i].sin_port = htons(SNMP_PORT);
          send(other_responders[i].sin_addr.s_addr);
        }
      },
      SERIAL_NUMBER,
      [&](const private_answer& answer, const sockaddr_in& from) {
        // Updates the count that the stop condition below reads, so the step ends as soon as the
        // list is full.
        count = take_serial_answer(list, count, capacity, answer, from);
      },
      [&] { return count < capacity; });

  // Base ports.
  const std::uint16_t base_port = disc_settings().base_port;
  // Called after the serial number step so that its units are asked too. No entries are added
  // here, so only silence ends the step.
  query_each(
      community,
      every_unit(list, count),
      BASE_PORT,
      [&](const private_answer& answer, const sockaddr_in& from) {
        take_base_port_answer(list, count, answer, from, base_port);
      },
      [] { return true; });

  // The packets are those of the probe step alone, including answers that added no unit.
  plat::console_printf("Found %d units out of %d packets received.\n", count, packets);

  if (disc_settings().naming_mode == NAMING_DNS) name_by_dns(list, count);
  if (disc_settings().naming_mode == NAMING_UNIT_NAME) {
    // Replaces the provisional serial names; a unit that does not answer keeps its own.
    query_each(
        community,
        every_unit(list, count),
        UNIT_NAME,
        [&](const private_answer& answer, const sockaddr_in& from) { take_unit_name_answer(list, count, answer, from); },
        [] { return true; });
  }
  return count;
}
