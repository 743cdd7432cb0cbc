/*
 * Asks units for their system description over SNMP, derives their printer ports from the model
 * words in it and writes one printer entry per port. The description has to be filled in first,
 * because both the port counts and the entry texts come from it. There are two ways in: one finds,
 * describes and sorts units in the global list, the other describes a caller's units and expands
 * them into printers. Both rely on the shared discovery settings for default texts.
 */
#include "discovery/unit_descriptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "discovery/discovery_settings.h"
#include "discovery/snmp_messages.h"
#include "platform/console.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

unit_record disc_ip_units[DISCOVER_UNIT_CAPACITY];
int disc_ip_unit_count = 0;

namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Matches parts of words too, so a list with "10" also accepts "2100".
bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return contains(text, w); });
}

// Asks one unit; false when the attempt fails.
bool describe(unit_record& unit, const community_name& community) {
  const plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_DGRAM, 0));
  if (!s) return false;
  BYTE query[DESCRIPTION_QUERY_LENGTH];
  build_description_query(community, query);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(SNMP_PORT);
  to.sin_addr.s_addr = unit.address;
  bool described = false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s.get(), &readable);
  // Half a second. One datagram at most is read per unit, and an attempt without an answer in that
  // time has failed.
  timeval wait{0, 500000};
  if (plat::ws_sendto(s.get(), reinterpret_cast<const char*>(query), sizeof query, 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) != plat::SOCKET_ERROR &&
      plat::ws_select(s.get() + 1, &readable, nullptr, nullptr, &wait) > 0) {
    BYTE answer[DESCRIPTION_BUFFER];
    const int length = plat::ws_recvfrom(s.get(), reinterpret_cast<char*>(answer), sizeof answer, 0, nullptr, nullptr);
    described = length > 0 && take_description_answer(unit, answer, length);
  }
  return described;
}

// How the printer of a unit's port is named: as the unit (a unit of one
// port), or as the unit with the port's number.
enum class printer_name { unit_name, numbered };

// One printer port of a unit.
struct unit_port {
  int position;             // among the unit's ports, from 0
  const char* description;  // null: the unit's own, or the default one when it has none
  printer_name name;
};

// Builds the entry of `port` at `index`; false when the list is full.
bool build_entry(const unit_record& unit, const unit_port& port, printer_record* printers, int index, int capacity) {
  if (index >= capacity) return false;
  printer_record& entry = printers[index];
  entry = printer_record{};
  entry.family = unit.family;
  entry.address = unit.address;
  // The port is stored in network byte order and must be converted before the sum. Base 10000 and
  // position 2 give 10003; the cast keeps 16 bits, so base 65535 and position 0 give 0.
  const auto number = static_cast<std::uint16_t>(ntohs(unit.port) + port.position + 1);
  entry.port = htons(number);
  const char* description = port.description;
  if (description == nullptr) {
    description = unit.description[0] != '\0' ? unit.description : disc_settings().default_description;
  }
  std::snprintf(entry.description, sizeof entry.description, "%d:%s", number, description);
  if (port.name == printer_name::unit_name) {
    std::snprintf(entry.name, sizeof entry.name, "%s", unit.name);
  } else {
    // A long unit name gives way to the suffix, so that the ports of one unit
    // never share a name.
    char suffix[16];
    // For "-1" the unit name may use PRINTER_NAME_MAX - 2 characters, for "-10" one fewer.
    const int suffix_length = std::snprintf(suffix, sizeof suffix, "-%d", port.position + 1);
    std::snprintf(entry.name, sizeof entry.name, "%.*s%s", PRINTER_NAME_MAX - suffix_length, unit.name, suffix);
  }
  return true;
}

}  // namespace

// The order of the tests decides, since several words can match. "halvark" wins over all others,
// and the MIO words win over "pravin", so "zentra 500 pravin" gives one unnamed and one serial
// port. Longer numbers come before those they contain: "2000" holds "200" and "1000" holds "100",
// so "pravin 2000" would get three parallel ports instead of four if 200 were tested first. A text
// without any model word counts as one unnamed port.
port_counts model_ports(const char* description) {
  std::string text(description);
  // The parameter is an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which bytes above 0x7F could become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool mio = contains_any(text, {"zentrix", "zentra", "mio"});
  if (contains(text, "halvark")) return {0, 2, 1};
  if (mio && contains_any(text, {"1000", "500"})) return {1, 0, 1};
  if (mio) return {1, 0, 0};
  if (!contains_any(text, {"pravin", "pravel"})) return {1, 0, 0};
  if (contains_any(text, {"2000", "1500"})) return {0, 4, 1};
  if (contains(text, "1000")) return {0, 2, 1};
  if (contains_any(text, {"200", "150"})) return {0, 3, 1};
  if (contains_any(text, {"100", "104", "11", "10"})) return {0, 1, 1};
  return {0, 1, 0};
}

bool take_description_answer(unit_record& unit, const BYTE* data, int length) {
  description_answer text{};
  if (!read_description_answer(data, length, &text)) return false;
  // This test also keeps negative lengths away from the copy. The length is at most 127, so the
  // description needs room for 128 bytes with the terminator, which the datagram does not supply.
  if (text.text_length >= 2) {
    std::memcpy(unit.description, text.text, static_cast<std::size_t>(text.text_length));
    unit.description[text.text_length] = '\0';
    return true;
  }
  // Reached with a length of 1, 0 or below. The byte can be read in each case, since the reader
  // accepts only datagrams of more than 40 bytes.
  if (text.text[0] == ' ') {
    std::snprintf(unit.description, sizeof unit.description, "%s", disc_settings().mio_description);
    return true;
  }
  return false;
}

// Units are asked in turn, each with its own socket, so 20 silent units take about 10 seconds. A
// unit whose attempt fails gets the default description, replacing what it had.
void desc_get_descriptions(unit_record* list, int count) {
  const community_name community = disc_community();
  for (int i = 0; i < count; ++i) {
    if (!describe(list[i], community)) {
      std::snprintf(list[i].description, sizeof list[i].description, "%s", disc_settings().default_description);
    }
  }
}

// A single port takes the unit's plain name and description. With more, one position runs through
// unnamed, parallel and serial ports in that order and sets both suffix and TCP port: counts {0,
// 2, 1} on base 10000 give -1 to -3 on 10001 to 10003, the last being the serial port.
int build_unit_printers(unit_record& unit, printer_record* printers, int index, int capacity) {
  const port_counts ports = model_ports(unit.description);
  int built = 0;
  // The entry of `port` after those built so far, unless the list is full.
  const auto add = [&](const unit_port& port) {
    if (build_entry(unit, port, printers, index + built, capacity)) ++built;
  };
  if (ports.unnamed + ports.parallel + ports.serial == 1) {
    add({0, nullptr, printer_name::unit_name});
  } else {
    int position = 0;
    for (int i = 0; i < ports.unnamed; ++i, ++position) add({position, nullptr, printer_name::numbered});
    // Reused for each port, which works because build_entry copies the text before it returns.
    char text[32];
    for (int i = 1; i <= ports.parallel; ++i, ++position) {
      std::snprintf(text, sizeof text, "Parallel Port %d", i);
      add({position, text, printer_name::numbered});
    }
    for (int i = 1; i <= ports.serial; ++i, ++position) {
      std::snprintf(text, sizeof text, "Serial Port %d", i);
      add({position, text, printer_name::numbered});
    }
  }
  // Set even when the list was too full for all ports, so a later disc_get_printers does not build
  // this unit again.
  unit.state = UNIT_EXPANDED;
  return built;
}

int disc_get_printers(unit_record* units, int unit_count, printer_record* printers, int capacity, int start_index) {
  desc_get_descriptions(units, unit_count);
  int count = start_index;
  int without_printers = 0;
  for (int i = 0; i < unit_count; ++i) {
    // Units expanded earlier are passed over and still count as units with printers in the message
    // below.
    if (units[i].state != 0) continue;
    const int built = build_unit_printers(units[i], printers, count, capacity);
    count += built;
    if (built == 0) ++without_printers;
  }
  plat::console_printf("%d ports on %d units found.\n", count, unit_count - without_printers);
  for (int i = 0; i < count; ++i) plat::console_printf("%s: %s\n", printers[i].name, printers[i].description);
  return count;
}

int discover_units_using_ip(int hop_limit) {
  // The settings come before the search, which takes base port and naming mode from them as it
  // adds units.
  disc_set_defaults("KSV_", "Print Server", "MIO Based Printer", 10001, NAMING_UNIT_NAME);
  const int count = disc_list_units(disc_ip_units, DISCOVER_UNIT_CAPACITY, hop_limit, 0);
  if (count == 0) return 0;
  desc_get_descriptions(disc_ip_units, count);
  // Sorting comes after the naming and describing; whole records move, so each description stays
  // with its unit.
  std::sort(disc_ip_units, disc_ip_units + count, [](const unit_record& a, const unit_record& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  disc_ip_unit_count = count;
  return count;
}
