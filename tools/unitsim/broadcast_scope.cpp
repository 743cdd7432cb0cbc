/*
 * Finds which simulated units a datagram sent to a broadcast address is meant for. The host's IPv4
 * networks are read from its interfaces into host byte order, and the destination and unit
 * addresses must be in that order too. The result holds indexes into the unit list, or nothing
 * when the destination is no broadcast address.
 */
#include "tools/unitsim/broadcast_scope.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace unitsim {

namespace {

constexpr std::uint32_t limited_broadcast = 0xffffffffU;
// Narrower networks (/31, /32) have no broadcast address.
constexpr std::uint32_t narrowest_mask = 0xfffffffcU;

std::uint32_t ipv4_of(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::vector<host_network> read_host_networks() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  // Frees the list on every way out, also when push_back throws.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
  std::vector<host_network> networks;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) continue;
    const host_network network{ipv4_of(entry->ifa_addr), ipv4_of(entry->ifa_netmask)};
    if ((network.mask & narrowest_mask) == narrowest_mask) continue;
    networks.push_back(network);
  }
  return networks;
}

std::optional<std::vector<std::size_t>> broadcast_addressees(std::uint32_t destination,
                                                             const std::vector<std::uint32_t>& units,
                                                             const std::vector<host_network>& networks) {
  std::vector<std::size_t> all(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) all[i] = i;
  if (destination == limited_broadcast) return all;

  bool is_broadcast = false;
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < units.size(); ++i) {
    for (const host_network& network : networks) {
      if (network.broadcast() != destination) continue;
      is_broadcast = true;
      if (network.contains(units[i])) {
        inside.push_back(i);
        // Lists a unit once even if several networks share this broadcast address.
        break;
      }
    }
  }
  // With no units the loop above never looks at the networks, so the check is made again here.
  for (const host_network& network : networks) is_broadcast = is_broadcast || network.broadcast() == destination;
  if (!is_broadcast) return std::nullopt;
  // When no unit lies in the network, as with units on 127.0.0.x and a broadcast to a LAN, all of
  // them are addressed.
  return inside.empty() ? all : inside;
}

}  // namespace unitsim
