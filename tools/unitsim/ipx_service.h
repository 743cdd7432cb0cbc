// The IPX datagram side of the simulated units and the NetWare server:
// the unit query (socket 0x8449), SAP (0x0452) and the bindery requests to
// the server (0x0451), each a UDP port on 0.0.0.0 (see ipx_options for
// other ports).
//
// A datagram to a unit's address is for that unit, a broadcast for every
// unit it reaches (see broadcast_scope.h; a datagram to the --ipx-broadcast
// address reaches all), and each answer leaves from the
// address of the unit (or server) that gives it, with the IPX header of
// that address: the configured network, the node of its IPv4 address and
// the socket of the port. Answers go to the sender's UDP address, with
// the network and socket of the request's source in their header.
//
// What is answered is ipx_answers.h's; SAP entries go out seven to a
// response, each response from the address of the unit (or server) of its
// first entry. A silent server answers nothing.
//
// Used from the event loop's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tools/unitsim/address_book.h"
#include "tools/unitsim/bindery_server.h"
#include "tools/unitsim/port_context.h"
#include "tools/unitsim/udp_endpoint.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {

class ipx_service {
 public:
  ipx_service(port_context& context, const sim_config& config);
  ~ipx_service();
  ipx_service(const ipx_service&) = delete;
  ipx_service& operator=(const ipx_service&) = delete;

  // Whether there is anything to serve: IPX units, or a server.
  bool wanted() const { return sap_ != nullptr; }
  // Takes the ports. Throws bind_error, or std::system_error.
  void bind();
  void start();

 private:
  void on_unit_query(const ipx::packet& packet, const datagram_origin& origin);
  void on_sap(const ipx::packet& packet, const datagram_origin& origin);
  void on_ncp(const ipx::packet& packet, const datagram_origin& origin);
  // Wraps `data` in an IPX header from `source` (host byte order) to the
  // request's sender and sends it there.
  void send(udp_endpoint& endpoint, std::uint32_t source, const ipx::packet& request, const datagram_origin& origin,
            const std::vector<std::uint8_t>& data);
  // The units a datagram reaches and whether the server is among its
  // addressees.
  std::vector<const unit_desc*> reached_units(const datagram_origin& origin) const;
  bool reaches_server(const datagram_origin& origin) const;

  port_context& context_;
  ipx_options options_;
  std::vector<unit_desc> units_;  // the IPX units
  address_book unit_book_;
  std::optional<address_book> server_book_;
  std::optional<bindery_server> bindery_;
  std::unique_ptr<udp_endpoint> query_;
  std::unique_ptr<udp_endpoint> sap_;
  std::unique_ptr<udp_endpoint> ncp_;
};

}  // namespace unitsim
