// What a simulated unit, the router and the NetWare server it answers for
// are: the parts of unitsim's configuration that both the command line and
// the units file describe, and the value parsers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unitsim/hardware_address.h"
#include "tools/unitsim/ipx_messages.h"

namespace unitsim {

inline constexpr std::uint16_t default_base_port = 10000;
inline constexpr unsigned default_port_count = 2;
inline constexpr unsigned max_ports_per_unit = 256;

inline constexpr const char* default_community = "public";
inline constexpr const char* default_description = "Print Server";
// Longer names and descriptions would not fit in an answer.
inline constexpr std::size_t max_text_length = 255;
// An IPX unit's name fits the unit query answer, 20 bytes with its zero.
inline constexpr std::size_t max_ipx_name_length = 19;
// A bindery name's field holds 47 bytes and a zero.
inline constexpr std::size_t max_server_name_length = 47;

// The IPX sockets of a unit's services, unless it is given others: its
// management (TALMIR) service, which tells the description, and its web
// pages over SPX. Each unit has an address of its own, so all may share
// them.
inline constexpr std::uint16_t default_tlm_socket = 0x4001;
inline constexpr std::uint16_t default_http_socket = 0x4002;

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
  // IPX (silent and twice above hold there too: no IPX answer at all, the
  // unit query answered twice).
  bool http_socket_zero = false;       // its unit query answer tells HTTP socket 0
  bool spx_accept_delay = false;       // holds each SPX connection 2.5 s before serving it
  bool truncated_description = false;  // closes before the description is whole
  bool no_spx = false;                 // refuses every SPX connection
  bool no_net_address = false;         // the server's objects for it lack NET_ADDRESS

  bool operator==(const search_faults&) const = default;
};

// Which protocols a unit speaks. IP: printer ports over TCP, the unit
// search over UDP, web pages over TCP if it has a web port. IPX: the IPX
// unit query, SAP, the description over SPX and web pages over SPX.
struct protocol_set {
  bool ip = true;
  bool ipx = false;

  bool operator==(const protocol_set&) const = default;
};

// One unit: printer port P (1-based) listens on base_port + P.
struct unit_desc {
  std::string address;  // dotted IPv4
  std::uint16_t base_port = default_base_port;
  unsigned ports = default_port_count;
  protocol_set protocols{};
  std::uint16_t tlm_socket = default_tlm_socket;    // IPX only
  std::uint16_t http_socket = default_http_socket;  // IPX only
  std::uint16_t http_port = 0;                      // IP only; 0: no web pages over TCP
  ipx_messages::description_layout description_layout{};  // of its description answer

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

// The NetWare file server the simulator plays: it answers the SAP query for
// file servers and bindery requests about the IPX units.
struct netware_server_desc {
  std::string name;     // at most 47 characters
  std::string address;  // dotted IPv4, one of the host's
  bool silent = false;  // answers nothing

  bool operator==(const netware_server_desc&) const = default;
};

// A command line that makes no sense; what() is meant for the user.
class config_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Digits only; `what` names the value in the error.
std::uint64_t parse_number(std::string_view text, std::string_view what);

// A port or IPX socket, 1..65535: decimal, or hex after 0x.
std::uint16_t parse_socket_number(std::string_view text, std::string_view what);

// "ip", "ipx" or both, comma-separated.
protocol_set parse_protocols(std::string_view text, std::string_view what);

// A byte count: digits with an optional K, M or G (binary multiples).
std::uint64_t parse_byte_count(std::string_view text, std::string_view what);

}  // namespace unitsim
