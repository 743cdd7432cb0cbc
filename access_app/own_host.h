// Who the gateway answers: this host's own users only. A connection is this
// host's when its peer's address is one of the host's own: in the loopback
// network 127.0.0.0/8, or an address of one of its interfaces as they are
// when the connection comes.
//
// Free of state: the host's addresses are read anew at each call, from any
// thread.
#pragma once

#include <cstdint>
#include <span>

// Whether `address` (IPv4, network byte order) is one of this host's: in
// 127.0.0.0/8, or one of `interface_addresses`.
bool is_own_address(std::uint32_t address, std::span<const std::uint32_t> interface_addresses);

// Whether a connection from `address` (IPv4, network byte order) comes from
// this host, by the interfaces it has now; false when they cannot be read.
// The sockets stack must be started.
bool is_own_peer(std::uint32_t address);
