/*
 * Lists the host's IPv4 addresses from getifaddrs, which gives link and address entries in one
 * chain. A first pass over the chain maps interface names to indexes, and a second makes an item
 * for each IPv4 entry and looks its index up by name.
 */
#include "platform/host_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace plat {
namespace {

// Gives 0 for a null or non-IPv4 address, which is how a missing netmask becomes mask 0.
std::uint32_t ipv4_of(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return 0;
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, address, sizeof ipv4);
  return ipv4.sin_addr.s_addr;
}

}  // namespace

std::optional<std::vector<interface_address>> read_interface_addresses() {
  ifaddrs* first = nullptr;
  if (::getifaddrs(&first) != 0) return std::nullopt;
  // Frees the list on every way out, also when the map or vector throws.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(first, ::freeifaddrs);

  // The link entries carry the interface indexes.
  std::map<std::string, unsigned> indexes;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr) continue;
    sockaddr_ll link{};
    std::memcpy(&link, entry->ifa_addr, sizeof link);
    indexes.emplace(entry->ifa_name, static_cast<unsigned>(link.sll_ifindex));
  }

  std::vector<interface_address> found;
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) continue;
    interface_address item;
    // An address with a label ("eth0:1") belongs to the interface before the colon.
    item.interface = entry->ifa_name;
    // "eth0:1" has its colon at 4 and is cut to "eth0"; without a colon find() gives npos and the
    // minimum keeps the whole name.
    item.interface.resize(std::min(item.interface.find(':'), item.interface.size()));
    const auto index = indexes.find(item.interface);
    // An interface without a link entry is looked up by name instead; if_nametoindex gives 0 when
    // it finds none.
    item.index = index != indexes.end() ? index->second : ::if_nametoindex(item.interface.c_str());
    item.flags = entry->ifa_flags;
    item.address = ipv4_of(entry->ifa_addr);
    item.mask = ipv4_of(entry->ifa_netmask);
    found.push_back(std::move(item));
  }
  return found;
}

}  // namespace plat
