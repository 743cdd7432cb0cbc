// Which units a broadcast is for, when one process plays the units of one
// or more networks on a single host.
//
// A broadcast to a network's broadcast address reaches the units in that
// network; if the host does not put any unit in it (units on /32 aliases,
// say), it reaches every unit, as does 255.255.255.255. Addresses are IPv4
// in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace unitsim {

struct host_network {
  std::uint32_t address = 0;  // one of the host's addresses
  std::uint32_t mask = 0;

  std::uint32_t broadcast() const { return address | ~mask; }
  bool contains(std::uint32_t other) const { return (other & mask) == (address & mask); }
};

// The host's IPv4 networks that have a broadcast address (/30 and wider).
// Throws std::system_error.
std::vector<host_network> read_host_networks();

// The indexes of the units (by address) that a datagram to `destination`
// reaches when that is a broadcast address; nothing when it is not one.
std::optional<std::vector<std::size_t>> broadcast_addressees(std::uint32_t destination,
                                                             const std::vector<std::uint32_t>& units,
                                                             const std::vector<host_network>& networks);

}  // namespace unitsim
