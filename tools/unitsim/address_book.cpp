/*
 * Turns the destination address of a datagram into the indexes of the simulated hosts it is for. A
 * host's own address is tried first, then the `everyone` address, and only then the broadcast
 * rules of the machine's networks, which are read anew for each such datagram. Text and socket
 * addresses are converted to host byte order beforehand, so lookups compare plain integers.
 */
#include "tools/unitsim/address_book.h"

#include <arpa/inet.h>

#include <system_error>

#include "tools/unitsim/broadcast_scope.h"

namespace unitsim {

std::uint32_t ipv4_of_text(const std::string& text) {
  in_addr a{};
  ::inet_pton(AF_INET, text.c_str(), &a);  // checked with the configuration
  return ntohl(a.s_addr);
}

std::string text_of_ipv4(std::uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string text_of_peer(const sockaddr_in& peer) {
  return text_of_ipv4(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
}

address_book::address_book(std::vector<std::uint32_t> addresses, std::uint32_t everyone)
    : addresses_(std::move(addresses)), everyone_(everyone) {
  // emplace keeps the first index of a repeated address, so a direct datagram reaches only that
  // host, while one to `everyone` lists them all.
  for (std::size_t i = 0; i < addresses_.size(); ++i) host_at_.emplace(addresses_[i], i);
}

std::vector<std::size_t> address_book::addressees(std::uint32_t destination, bool& broadcast,
                                                  const port_context& context) const {
  broadcast = false;
  if (const auto host = host_at_.find(destination); host != host_at_.end()) return {host->second};
  if (everyone_ != 0 && destination == everyone_) {
    broadcast = true;
    std::vector<std::size_t> all(addresses_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }
  // Rare enough to look at the host's networks afresh each time.
  std::vector<host_network> networks;
  try {
    networks = read_host_networks();
  } catch (const std::system_error& error) {
    context.log(std::string("cannot read the host's networks: ") + error.what());
  }
  auto reached = broadcast_addressees(destination, addresses_, networks);
  // No value means the destination is not a broadcast at all, so the flag stays false.
  if (!reached) return {};
  broadcast = true;
  return *reached;
}

}  // namespace unitsim
