// What the IPX units and the NetWare server answer, as messages without
// their IPX header: the rules, apart from the codec (ipx_messages.h) and
// the sockets (ipx_service.h).
//
// Free of state: safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/unitsim/ipx_messages.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {

// A unit's answers to the unit query: its sockets and name; none for the
// fault silent, two for twice, HTTP socket 0 for http-socket-0.
std::vector<ipx_messages::bytes> unit_query_answers(const unit_desc& unit);

// The SAP entries for a general query of `type` that reaches the units
// `reached` and, unless null, the server: for type 0x0414 two per unit
// that is not silent, NAME (its TLM socket) and NAME-HTML (its HTTP
// socket); for 0x0004 the server (socket: the NCP port); for 0xFFFF both;
// units first, in the order given.
std::vector<ipx_messages::sap_entry> sap_entries(std::uint16_t type, const std::vector<const unit_desc*>& reached,
                                                 const netware_server_desc* server, const ipx_options& options);

// The IPX address of a host (dotted IPv4) on `network`.
ipx::address ipx_address_of(const std::string& ipv4, const ipx::network_number& network, std::uint16_t socket);

}  // namespace unitsim
