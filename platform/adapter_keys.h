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
// refreshes the keys before it resolves a path that leads to them, at most
// once a second of the machine's clock (clock.h) per process and machine:
// the keys are the registry's key source (registry_source.h), installed when
// the library loads.
#pragma once

namespace plat::adapters {

// Rewrites the keys from the host's interfaces now, in one transaction.
// False (nothing written) when the interfaces or the platform cannot be read.
// Throws regdb::sqlite_failure.
bool refresh_adapter_keys();

}  // namespace plat::adapters
