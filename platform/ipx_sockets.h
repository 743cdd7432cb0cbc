// The IPX/SPX address family of the machine's Windows Sockets (winsock.h),
// carried over IPv4 (ipx_wire.h): what winsock.cpp hands over for sockets of
// family 6. Internal to the platform library.
//
// Each IPX socket is a kernel socket of its own (UDP for IPX datagrams, TCP
// for SPX), marked as IPX in a process-wide table by descriptor, so the
// calls know which family a socket plays. Every function sets the thread's
// last error on failure.
//
// Thread-safe: the table is lock-free, the SPX count atomic.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/winsock.h"

namespace plat::ipx_sockets {

enum class kind : std::uint8_t { none, datagram, stream };

// What family `s` plays: none for an IP socket.
kind kind_of(SOCKET s);

// A new socket of family 6: WSAEAFNOSUPPORT when the machine has no IPX,
// WSAEPROTONOSUPPORT for a type and protocol IPX does not pair, WSAENOBUFS
// past the "SPX Sockets" limit.
SOCKET open(int type, int protocol);
// A connection accepted on an SPX listener: an SPX socket too. False
// (WSAENOBUFS) past the limit, the socket left to the caller to close.
bool adopt_accepted(SOCKET s);
// Forgets `s` before it is closed.
void forget(SOCKET s);

// The IPv4 address to bind for an IPX address given by a caller: node 0 is
// any local address. False with WSAEFAULT (too short), WSAEAFNOSUPPORT (not
// family 6) or WSAEADDRNOTAVAIL (a node that is no IPv4 address).
bool local_to_inet(const sockaddr* address, int length, sockaddr_in* inet);
// The IPv4 address of a peer to connect to, failing as local_to_inet does;
// node 0 names no host (WSAEADDRNOTAVAIL), as on an IPX network.
bool peer_to_inet(const sockaddr* address, int length, sockaddr_in* inet);
// An IPX address for a caller's buffer from an IPv4 one (the any-address
// as the machine's own); false with WSAEFAULT when it does not fit.
bool from_inet(const sockaddr_in& inet, sockaddr* address, int* length);

// Sends one IPX datagram with its header; the data's length or SOCKET_ERROR
// (WSAEADDRNOTAVAIL to a node that names no host). The broadcast node goes
// once to each IPv4 network of the machine's broadcast-capable interfaces.
int send_datagram(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length);
// Receives one IPX datagram's data; WSAEMSGSIZE when it was longer than
// `length` (the buffer is filled). What is no IPX datagram (shorter than a
// header, checksum not FF FF, a length field that is not its length) never
// reaches an IPX socket's queue, so no wait and no receive sees it.
int receive_datagram(SOCKET s, char* data, int length, int flags, sockaddr* from, int* from_length);

}  // namespace plat::ipx_sockets
