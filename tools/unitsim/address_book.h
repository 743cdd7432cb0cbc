// The hosts that the simulator answers for on one UDP port (units, a
// server), found by the address a datagram was sent to: the one host of
// that address, or every host a broadcast reaches (see broadcast_scope.h).
// One more address may be named that reaches every host like a broadcast,
// for tests on loopback that each have an address of their own. Addresses
// are IPv4 in host byte order.
//
// Used from the event loop's thread only.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/unitsim/port_context.h"

namespace unitsim {

// A dotted address that the configuration has checked already.
std::uint32_t ipv4_of_text(const std::string& text);
std::string text_of_ipv4(std::uint32_t address);
// "ADDR:PORT".
std::string text_of_peer(const sockaddr_in& peer);

class address_book {
 public:
  // `everyone`: the address that reaches every host; 0 for none.
  explicit address_book(std::vector<std::uint32_t> addresses, std::uint32_t everyone = 0);

  // The indexes of the hosts a datagram to `destination` is for, in the
  // order given; `broadcast` tells whether it was a broadcast. A host
  // network list that cannot be read is logged and counts as none.
  std::vector<std::size_t> addressees(std::uint32_t destination, bool& broadcast, const port_context& context) const;

  std::uint32_t address(std::size_t index) const { return addresses_[index]; }
  std::size_t size() const { return addresses_.size(); }

 private:
  std::vector<std::uint32_t> addresses_;
  std::uint32_t everyone_;
  std::unordered_map<std::uint32_t, std::size_t> host_at_;
};

}  // namespace unitsim
