// What unitsim is asked to play: the units, where jobs go, and the faults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unitsim/hardware_address.h"

namespace unitsim {

inline constexpr std::uint16_t default_base_port = 10000;
inline constexpr unsigned default_port_count = 2;
inline constexpr unsigned max_ports_per_unit = 256;

inline constexpr const char* default_community = "public";
inline constexpr const char* default_description = "Print Server";
// Longer names and descriptions would not fit in an answer.
inline constexpr std::size_t max_text_length = 255;

// How one unit misbehaves towards a search.
struct search_faults {
  bool silent = false;        // never answers
  bool twice = false;         // sends every answer twice
  bool error_status = false;  // answers with error-status genErr
  std::string community;      // answers only this community; empty: the process's
  bool long_form = false;     // the answer's outer length in long form
  bool truncated = false;     // sends only the first half of each answer
  bool no_port = false;       // does not know its base port variable
  bool port_zero = false;     // reports base port 0

  bool operator==(const search_faults&) const = default;
};

// One unit: printer port P (1-based) listens on base_port + P.
struct unit_desc {
  std::string address;  // dotted IPv4
  std::uint16_t base_port = default_base_port;
  unsigned ports = default_port_count;

  // What the unit tells a search, once complete_identities() has filled in
  // what was not given: an all-zero mac, an empty name or description.
  hardware_address mac{};
  std::string serial{};  // six digits; empty: the unit does not tell one
  std::string name{};
  std::string description{};
  search_faults faults{};

  std::uint16_t tcp_port(unsigned position) const {
    return static_cast<std::uint16_t>(base_port + position);
  }
  bool operator==(const unit_desc&) const = default;
};

// A route that the router's RIP answer lists (numbers in host order).
struct rip_route {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;  // 0: none (always so in version 1)
  std::uint32_t metric = 1;

  bool operator==(const rip_route&) const = default;
};

// A router whose RIP answers the simulator gives in its place.
struct router_desc {
  unsigned version = 1;     // of the answers: 1 or 2
  std::string address;      // answers come from here; empty: from the address asked
  std::vector<rip_route> routes;

  bool operator==(const router_desc&) const = default;
};

// The UDP side: the unit search and the router.
struct search_options {
  bool enabled = false;  // the units answer SNMP and take wake-ups
  std::string community = default_community;
  // Broadcast answers go out spread over this long; 0 sends them at once.
  std::chrono::milliseconds answer_spread{0};
  std::uint16_t snmp_port = 161;
  std::uint16_t wake_port = 9;
  std::uint16_t rip_port = 520;
  std::optional<router_desc> router;

  bool operator==(const search_options&) const = default;
};

// Misbehaviour, the same for every printer port of every unit.
struct fault_options {
  // Ports refuse connections for this long after start.
  std::chrono::milliseconds refuse_for{0};
  // Bytes per second read from each connection; 0 reads at full speed.
  std::uint64_t read_rate = 0;
  // The first reset_times connections that deliver reset_after bytes are
  // reset there; reset_times 0 turns this off.
  std::uint64_t reset_after = 0;
  unsigned reset_times = 0;
  // The first reset_at_end_times connections whose sender shuts down its
  // side are reset then, with every byte taken, instead of being closed.
  unsigned reset_at_end_times = 0;
  // Every connection stops being read for stall_for once it has delivered
  // stall_after bytes.
  std::optional<std::uint64_t> stall_after;
  std::chrono::milliseconds stall_for{0};

  bool operator==(const fault_options&) const = default;
};

struct sim_config {
  std::string jobs_dir;
  std::string ready_file;  // empty: none
  std::vector<unit_desc> units;
  fault_options faults;
  search_options search;
  bool quiet = false;
  bool help = false;  // the caller prints usage_text() and stops

  bool operator==(const sim_config&) const = default;
};

// A command line that makes no sense; what() is meant for the user.
class config_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Throws config_error.
sim_config parse_command_line(const std::vector<std::string>& args);

// "ADDR[:BASE[:PORTS]]"; an empty BASE or PORTS takes the default given.
unit_desc parse_unit(std::string_view text, std::uint16_t default_base, unsigned default_ports);

// Gives every unit the mac, serial, name and description it lacks: a unit
// without a mac gets ours with the next serial number not taken (from 1),
// the serial of its mac unless one was given, name "Unit-SERIAL" and
// description "Print Server".
void complete_identities(std::vector<unit_desc>& units);

// Digits only; `what` names the value in the error.
std::uint64_t parse_number(std::string_view text, std::string_view what);

// A byte count: digits with an optional K, M or G (binary multiples).
std::uint64_t parse_byte_count(std::string_view text, std::string_view what);

std::string usage_text();

}  // namespace unitsim
