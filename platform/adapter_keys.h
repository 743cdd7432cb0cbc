// Internal to the platform library: the network adapter keys of the stand-in
// registry, kept in step with the host's IPv4 interfaces (those of the network
// namespace of the process that reads them). Interfaces that are down and the
// loopback interface are left out; the others are taken in the order of their
// interface index, their addresses in the kernel's order (primary first).
//
// Windows NT (platform id 2) names each card's service, here the interface:
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion\NetworkCards\<1, 2, ...>
//     "ServiceName"               REG_SZ        the interface name
//   System\CurrentControlSet\Services\<interface>\Parameters\Tcpip
//     "IPAddress", "SubnetMask"   REG_MULTI_SZ  every address and its mask
// Windows 95 (platform id 1) has one key per bound transport:
//   System\CurrentControlSet\Services\Class\NetTrans\<0000, 0001, ...>
//     "IPAddress", "IPMask"       REG_SZ        the interface's first address
//
// Only the keys of the platform the machine plays are written. Numbered keys
// beyond the current interfaces go with everything below them, and so does
// the Tcpip key of a service that a removed card named; keys that stay are
// updated in place (their rows, and handles open on them, survive).
//
// A machine whose "Adapter Keys" setting is "Static" keeps the keys as they
// are stored (tests and users set them by hand); otherwise the registry
// refreshes the keys before it resolves a path that leads to them
// (see reg_open_key and reg_enum_key), at most once a second per process and
// machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::adapters {

enum class path_kind {
  unrelated,
  // A key above the adapter keys (HKEY_LOCAL_MACHINE excluded): missing on a
  // machine whose adapter keys were never written.
  on_the_way,
  // NetworkCards or NetTrans, a numbered key below them, or a service's
  // Parameters\Tcpip.
  adapter_key,
};

// A first look at the last level of a path: only a path ending in one of
// these names (any letter case) or in a number can be an adapter key.
bool may_be_adapter_key(std::string_view last_level);

// What the key at `levels` (below HKEY_LOCAL_MACHINE) is to the adapter keys.
path_kind classify_path(const std::vector<std::string>& levels);

// Whether this thread may refresh the keys now: not within a second of the
// last refresh of this process on this machine, nor inside a refresh.
bool refresh_due();

// Refreshes the keys when due. Never throws: failures leave the keys as they
// are.
void refresh_if_due();

// Rewrites the keys from the host's interfaces now, in one transaction.
// False (nothing written) when the interfaces or the platform cannot be read.
// Throws regdb::sqlite_failure.
bool refresh_adapter_keys();

}  // namespace plat::adapters
