// The units file: the units of one simulator, and the router and NetWare
// server it answers for, one per line.
//
//   # a comment
//   unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=3
//        name=Lab-A description="pravin 1000" faults=twice,error-status
//   unit address=10.231.1.101 name=Lab-B protocols=ip,ipx tlm-socket=0x4001
//        http-socket=0x4002 http-port=8080 faults=no-net-address
//   router version=1 routes=10.231.2.0/1,10.231.3.0/2
//   server name=FS1 address=10.231.1.1
//
// (each on one line). Values with blanks are quoted, with \" and \\ inside
// the quotes. A `#` that starts a word starts a comment.
//
// unit: address (required), mac, serial (six digits), base, ports, name,
// description, protocols (ip, ipx or ip,ipx), tlm-socket, http-socket,
// http-port (decimal or 0xHEX), description-layout (A,B: bytes 26 and 27
// of the description answer, 0..63 each), faults: a comma list of silent, twice,
// error-status, community=NAME, long-form, truncated, no-port, port-zero,
// http-socket-0, spx-accept-delay, truncated-description, no-spx,
// no-net-address.
// router (at most one): version 1 or 2, routes: a comma list of
// NETWORK/METRIC or NETWORK/MASK/METRIC (version 2 only), address.
// server (at most one): name and address (both required), faults: silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unitsim/unit_desc.h"

namespace unitsim {

struct units_file {
  std::vector<unit_desc> units;  // identities as given, not completed
  std::optional<router_desc> router;
  std::optional<netware_server_desc> server;

  bool operator==(const units_file&) const = default;
};

// `name` prefixes the errors ("NAME:LINE: ..."). What a unit line does not
// say (base, ports, protocols, sockets, web port) it takes from `defaults`.
// Throws config_error.
units_file parse_units_file(std::string_view text, const std::string& name, const unit_desc& defaults);

// Reads and parses the file at `path`. Throws config_error.
units_file read_units_file(const std::string& path, const unit_desc& defaults);

}  // namespace unitsim
