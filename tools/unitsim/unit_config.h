// What unitsim is asked to play: the units, where jobs go, the faults, and
// the IPX network with its NetWare server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipx_wire.h"
#include "tools/unitsim/unit_desc.h"

namespace unitsim {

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

// The IPX side: the network the units are on, the UDP ports that stand for
// its well-known sockets (other ones let tests run side by side), and the
// NetWare server.
struct ipx_options {
  ipx::network_number network = {0, 0, 0, 1};
  std::uint16_t query_port = ipx::UNIT_QUERY_SOCKET;
  std::uint16_t sap_port = ipx::SAP_SOCKET;
  std::uint16_t ncp_port = ipx::NCP_SOCKET;
  // A datagram to this address (dotted IPv4) reaches every IPX unit and
  // the server, as a broadcast does; empty: none.
  std::string broadcast;
  std::optional<netware_server_desc> server;

  bool operator==(const ipx_options&) const = default;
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
  // Each connection is reset, with this chance in percent, once it has
  // delivered a number of bytes drawn from 0..random_reset_range; one whose
  // sender ends sooner is reset at its end, with every byte taken.
  unsigned random_reset_percent = 0;
  std::uint64_t random_reset_range = 1 << 20;
  // The units go down at random moments, on average once every
  // outage_every (0: never), for outage_for each: the printer ports stop
  // listening and their open connections are reset.
  std::chrono::milliseconds outage_every{0};
  std::chrono::milliseconds outage_for{0};
  // Seeds the random faults; none: a seed of its own, told in the log.
  std::optional<std::uint64_t> seed;

  bool operator==(const fault_options&) const = default;
};

struct sim_config {
  std::string jobs_dir;
  std::string ready_file;  // empty: none
  std::vector<unit_desc> units;
  fault_options faults;
  search_options search;
  ipx_options ipx;
  bool quiet = false;
  bool help = false;  // the caller prints usage_text() and stops

  bool operator==(const sim_config&) const = default;
};

// Parses the arguments after the program name. Throws config_error.
sim_config parse_command_line(const std::vector<std::string>& args);

// "ADDR[:BASE[:PORTS]]"; an empty BASE or PORTS, and all the rest, from
// `defaults`.
unit_desc parse_unit(std::string_view text, const unit_desc& defaults);

// Gives every unit the mac, serial, name and description it lacks: a unit
// without a mac gets ours with the next serial number not taken (from 1),
// the serial of its mac unless one was given, name "Unit-SERIAL" and
// description "Print Server".
void complete_identities(std::vector<unit_desc>& units);

std::string usage_text();

}  // namespace unitsim
