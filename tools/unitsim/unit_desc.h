// What a simulated unit and the router it answers for are: the parts of
// unitsim's configuration that both the command line and the units file
// describe, and the value parsers they share.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A command line that makes no sense; what() is meant for the user.
class config_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Digits only; `what` names the value in the error.
std::uint64_t parse_number(std::string_view text, std::string_view what);

// A byte count: digits with an optional K, M or G (binary multiples).
std::uint64_t parse_byte_count(std::string_view text, std::string_view what);

}  // namespace unitsim
