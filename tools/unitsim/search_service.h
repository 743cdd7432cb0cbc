// The UDP side of the simulated IP units: the unit search (wake-ups and SNMP,
// unicast and broadcast) and the RIP answers for a router.
//
// One socket per port serves every unit: a request to a unit's address is
// answered by that unit, a broadcast by every unit it reaches (see
// broadcast_scope.h), each answer from the unit's own address.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "tools/unitsim/address_book.h"
#include "tools/unitsim/port_context.h"
#include "tools/unitsim/snmp_agent.h"
#include "tools/unitsim/udp_endpoint.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {

class search_service {
 public:
  search_service(port_context& context, const sim_config& config);
  ~search_service();
  search_service(const search_service&) = delete;
  search_service& operator=(const search_service&) = delete;

  // Whether there is anything to serve: units that answer a search, or a
  // router.
  bool wanted() const { return snmp_ || rip_; }
  // Takes the ports. Throws bind_error, or std::system_error.
  void bind();
  void start();

 private:
  void on_snmp(const std::uint8_t* data, std::size_t size, const datagram_origin& origin);
  void on_wake_up(std::size_t size, const datagram_origin& origin);
  void on_rip(const std::uint8_t* data, std::size_t size, const datagram_origin& origin);
  void send_spread_answers();

  port_context& context_;
  search_options options_;
  address_book units_;  // the units that speak IP, as agents_
  std::vector<snmp_agent> agents_;
  std::unique_ptr<udp_endpoint> snmp_;
  std::unique_ptr<udp_endpoint> wake_;
  std::unique_ptr<udp_endpoint> rip_;
  // Broadcast answers waiting for their time (--answer-spread).
  struct spread_answer {
    std::uint32_t source;
    sockaddr_in to;
    ber::bytes data;
  };
  std::multimap<event_loop::clock::time_point, spread_answer> spread_;
  event_loop::timer_id spread_timer_ = 0;
};

}  // namespace unitsim
