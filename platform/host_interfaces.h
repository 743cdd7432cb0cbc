// Internal to the platform library: the host's IPv4 interface addresses as
// the kernel lists them (getifaddrs) for the network namespace of the calling
// process, read in one place for the services that follow the interfaces: the
// network adapter keys (adapter_keys.h) and Windows Sockets' list of this
// host's addresses (winsock.h).
//
// Thread-safe: each call reads the list anew and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct interface_address {
  std::string interface;      // the interface's name (an address labelled "eth0:1" belongs to "eth0")
  unsigned index = 0;         // the interface's index
  unsigned flags = 0;         // the interface's IFF_* flags
  std::uint32_t address = 0;  // network byte order
  std::uint32_t mask = 0;     // network byte order; 0 when the kernel gives none
};

// Every IPv4 address of every interface, up or down, in the kernel's order
// (an interface's primary address first); none, with errno set, when the
// list cannot be read.
std::optional<std::vector<interface_address>> read_interface_addresses();

}  // namespace plat
