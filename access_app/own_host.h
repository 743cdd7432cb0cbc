// Who the gateway answers: this host's own users only.
//
// A connection is this host's when its peer's address is one of the host's
// own: in the loopback network 127.0.0.0/8, or an address of one of its
// interfaces as they are when the connection comes. A request is for this
// host when its Host header names it: the host's name as the sockets stack
// gives it, "localhost", one of the host's own addresses or the gateway's
// local address in dotted form, each with or without a port (":34"); a page
// of another site that a browser reaches through a name it has pointed at
// this host (DNS rebinding) names that site instead.
//
// Free of state: the host's name and addresses are read anew at each call,
// from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Whether `address` (IPv4, network byte order) is one of this host's: in
// 127.0.0.0/8, or one of `interface_addresses`.
bool is_own_address(std::uint32_t address, std::span<const std::uint32_t> interface_addresses);

// Whether a connection from `address` (IPv4, network byte order) comes from
// this host, by the interfaces it has now; false when they cannot be read.
// The sockets stack must be started.
bool is_own_peer(std::uint32_t address);

// What names this host in a Host header.
struct own_names {
  std::string_view host_name;      // as the sockets stack gives it
  std::string_view local_address;  // the gateway's own address in its links, dotted
  std::span<const std::uint32_t> interface_addresses;
};

// Whether the value of a Host header (`host`: a name or dotted address, and
// perhaps ":" and a port) names this host; names are compared without
// letter case.
bool names_this_host(std::string_view host, const own_names& names);

// Whether `line` is a Host header line ("Host:" in any case) whose value
// does not name this host, by its name and addresses now and the gateway's
// `local_address`. The sockets stack must be started.
bool is_foreign_host_line(const char* line, const char* local_address);
