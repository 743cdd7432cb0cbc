#include "access_app/own_host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "platform/winsock.h"

namespace {

constexpr std::uint32_t LOOPBACK_NETWORK = 0x7F000000;  // 127.0.0.0/8, host byte order
constexpr std::uint32_t LOOPBACK_MASK = 0xFF000000;

}  // namespace

bool is_own_address(std::uint32_t address, std::span<const std::uint32_t> interface_addresses) {
  if ((ntohl(address) & LOOPBACK_MASK) == LOOPBACK_NETWORK) return true;
  return std::find(interface_addresses.begin(), interface_addresses.end(), address) != interface_addresses.end();
}

bool is_own_peer(std::uint32_t address) {
  std::vector<std::uint32_t> interfaces;
  return plat::ws_interface_addresses(&interfaces) && is_own_address(address, interfaces);
}
