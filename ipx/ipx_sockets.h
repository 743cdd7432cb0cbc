// The IPX sockets of the search and of the NetWare client: datagram sockets
// that broadcast on the local network, the network number of that network,
// and the socket calls with IPX addresses (one place that turns them into
// the generic addresses the calls take).
//
// Free of state: safe from any thread.
#pragma once

#include <cstdint>

#include "platform/unique_descriptor.h"
#include "platform/win_types.h"
#include "platform/winsock.h"

// Binds `s` to family 6 with network, node and socket all zero: any local
// address, a free socket number. The bind's result.
int bind_any_ipx(plat::SOCKET s);

// An IPX datagram socket bound to any local address with broadcast
// permission; an empty owner when any step fails (the last error tells).
plat::unique_socket open_ipx_broadcast_socket();

// The local network's number, or all zero when it cannot be learned.
void local_network_number(BYTE network[4]);

// Sends to the broadcast node of `network` at `socket` (host byte order).
int send_ipx_broadcast(plat::SOCKET s, const BYTE network[4], std::uint16_t socket, const BYTE* data, int length);

// The socket calls with IPX addresses; their results.
int ipx_sendto(plat::SOCKET s, const plat::ipx_sockaddr& to, const BYTE* data, int length);
// `from` may be null.
int ipx_recvfrom(plat::SOCKET s, BYTE* data, int length, plat::ipx_sockaddr* from);
int ipx_connect(plat::SOCKET s, const plat::ipx_sockaddr& to);
int ipx_getsockname(plat::SOCKET s, plat::ipx_sockaddr* address);
