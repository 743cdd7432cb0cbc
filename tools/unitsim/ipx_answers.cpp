/*
 * Builds what simulated units and an optional file server say about themselves over IPX: direct
 * answers to a unit query, and the entries of a service advertisement. Addresses are derived from
 * the configured IPv4 ones, and each unit's fault settings decide whether and how it answers.
 * Nothing is sent here; the caller gets the data.
 */
#include "tools/unitsim/ipx_answers.h"

#include <arpa/inet.h>

#include "netware/bindery_protocol.h"
#include "tools/unitsim/address_book.h"

namespace unitsim {

namespace {

bool asks_for(std::uint16_t asked, std::uint16_t type) {
  return asked == type || asked == ipx_messages::all_service_types;
}

}  // namespace

ipx::address ipx_address_of(const std::string& ipv4, const ipx::network_number& network, std::uint16_t socket) {
  // The node is made from the IPv4 address in network byte order, hence the htonl.
  return {network, ipx::node_of_ipv4(htonl(ipv4_of_text(ipv4))), socket};
}

std::vector<ipx_messages::bytes> unit_query_answers(const unit_desc& unit) {
  // Silence is checked first, so it wins over the other faults.
  if (unit.faults.silent) return {};
  auto answer =
      ipx_messages::unit_query_answer(unit.tlm_socket, unit.faults.http_socket_zero ? 0 : unit.http_socket, unit.name);
  if (!unit.faults.twice) return {answer};
  return {answer, answer};
}

std::vector<ipx_messages::sap_entry> sap_entries(std::uint16_t type, const std::vector<const unit_desc*>& reached,
                                                 const netware_server_desc* server, const ipx_options& options) {
  std::vector<ipx_messages::sap_entry> entries;
  if (asks_for(type, bindery::UNIT_SERVICE_TYPE)) {
    // Each unit that is not silent gives two entries at the same node, differing in name suffix
    // and socket.
    for (const unit_desc* unit : reached) {
      if (unit->faults.silent) continue;
      entries.push_back(
          {bindery::UNIT_SERVICE_TYPE, unit->name, ipx_address_of(unit->address, options.network, unit->tlm_socket)});
      entries.push_back({bindery::UNIT_SERVICE_TYPE, unit->name + "-HTML",
                         ipx_address_of(unit->address, options.network, unit->http_socket)});
    }
  }
  // A null server means none is advertised. A request for all types lists the units first, then
  // the server.
  if (server != nullptr && asks_for(type, bindery::FILE_SERVER_TYPE)) {
    entries.push_back(
        {bindery::FILE_SERVER_TYPE, server->name, ipx_address_of(server->address, options.network, options.ncp_port)});
  }
  return entries;
}

}  // namespace unitsim
