// The stand-in machine's Windows Sockets: a thin layer over BSD sockets that
// keeps the product's view of them. Start-up grants the version the machine's
// "Winsock Version" setting allows (1.1 by default); errors come back as
// Windows Sockets codes through the thread's last error; non-blocking mode is
// switched with ws_ioctl_nonblocking; sends never raise SIGPIPE.
//
// IPX and SPX (address family 6) are carried over IPv4 (ipx_wire.h has the
// wire format): an IPX datagram socket is a UDP socket whose datagrams carry
// the IPX header, an SPX socket a TCP connection. Their addresses are
// ipx_sockaddr. The machine settings "IPX" (on unless "0"), "IPX Network"
// (eight hex digits, 00000001 when missing) and "SPX Sockets" (how many SPX
// sockets a process may hold open at once; 0 or missing: no limit, past it
// WSAENOBUFS) shape them. A socket bound to the all-zero address takes any
// local address and a free socket number; ws_getsockname gives the machine's
// network number and the node of the local IPv4 address (the first
// broadcast-capable interface's for an unbound one, else 127.0.0.1). A
// datagram to the broadcast node goes once to the directed broadcast address
// of each IPv4 network of the broadcast-capable interfaces (two addresses in
// one subnet are one IPX network), or to the one IPv4 address of the setting
// "IPX Broadcast" where a machine has it (tests on loopback give each their
// own 127.x.y.z). Node 0 names no host: a datagram or a connection to it
// fails with WSAEADDRNOTAVAIL. An IPX socket receives only sound IPX
// datagrams; anything else on its UDP port is dropped before a wait or a
// receive can see it, as an IPX stack never delivers it.
//
// A sender learns that its bytes arrived only from the peer's acknowledgement:
// the kernel takes megabytes into its send buffer long before they are
// delivered, so a caller that must know asks ws_ioctl_unacknowledged.
//
// Thread-safe: the start-up count is process-wide, the last error per thread.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

// The IPX/SPX address family of Windows Sockets and its protocols.
inline constexpr int WS_AF_IPX = 6;
inline constexpr int NSPROTO_IPX = 1000;
inline constexpr int NSPROTO_SPX = 1256;

// An IPX socket address, 14 bytes as Windows Sockets lays it out.
struct ipx_sockaddr {
  std::int16_t family;       // WS_AF_IPX
  std::uint8_t network[4];
  std::uint8_t node[6];
  std::uint16_t socket;      // network byte order
};
static_assert(sizeof(ipx_sockaddr) == 14);

// How ws_shutdown ends a connection's directions.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// A version word: major in the low byte, minor in the high byte (1.1 is 257).
constexpr WORD make_version(BYTE major, BYTE minor) { return static_cast<WORD>(major | (minor << 8)); }

struct wsa_data {
  WORD version;       // granted
  WORD high_version;  // the highest the stack offers
  char description[257];
  char system_status[129];
};

// Starts the sockets stack for this process. Returns 0, or WSAVERNOTSUPPORTED
// when the request is below 1.0 or the machine's stack setting is unusable.
PLAT_API int wsa_startup(WORD requested, wsa_data* data);

// Undoes one start-up: 0, or SOCKET_ERROR with WSANOTINITIALISED.
PLAT_API int wsa_cleanup();

PLAT_API int wsa_get_last_error();

// The Windows Sockets code for an errno value.
PLAT_API int wsa_error_from_errno(int error);

// The socket calls: SOCKET_ERROR / INVALID_SOCKET on failure with the
// Windows Sockets code as the last error; WSANOTINITIALISED before start-up.
PLAT_API SOCKET ws_socket(int family, int type, int protocol);
PLAT_API int ws_closesocket(SOCKET s);
// A blocking connect that has no answer within the machine's "Connect
// Timeout" (21 s) fails with WSAETIMEDOUT, as on Windows; a non-blocking one
// ends at once, with WSAEWOULDBLOCK while the connection is being made.
// Datagram sockets of IPX take no connect (WSAEOPNOTSUPP).
PLAT_API int ws_connect(SOCKET s, const sockaddr* address, int length);
PLAT_API int ws_send(SOCKET s, const char* data, int length, int flags);
PLAT_API int ws_recv(SOCKET s, char* data, int length, int flags);
PLAT_API int ws_setsockopt(SOCKET s, int level, int name, const void* value, int length);
PLAT_API int ws_ioctl_nonblocking(SOCKET s, bool on);
// Ends sending (SD_SEND: the peer reads the end of the data after the last
// byte), receiving, or both; WSAENOTCONN once the connection is gone.
PLAT_API int ws_shutdown(SOCKET s, int how);
// The bytes of a connected stream socket sent or queued but not yet
// acknowledged by the peer, into `bytes` (the end-of-data mark of a shutdown
// is not counted). 0 when every byte has arrived at the peer.
PLAT_API int ws_ioctl_unacknowledged(SOCKET s, DWORD* bytes);

// An IPv4 TCP socket binds the product's ports below 1024 (34 and 80)
// without the privilege too, through the bind helper (bind_helper.h).
PLAT_API int ws_bind(SOCKET s, const sockaddr* address, int length);
PLAT_API int ws_listen(SOCKET s, int backlog);
// A connection from the queue; its peer's address into `address` (may be
// null) of `*length` bytes. The new socket is of the listener's family.
PLAT_API SOCKET ws_accept(SOCKET s, sockaddr* address, int* length);
// The socket's own address.
PLAT_API int ws_getsockname(SOCKET s, sockaddr* address, int* length);
PLAT_API int ws_sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length);
// Receives one datagram; `from` and `from_length` may be null.
PLAT_API int ws_recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* from_length);

// The host's name: the machine's "Host Name" setting where it has one (as
// Windows keeps the name in its registry), else the host's own.
// SOCKET_ERROR with WSAEFAULT when it does not fit.
PLAT_API int ws_gethostname(char* name, int length);
// The first IPv4 address of a host name (network byte order); false when the
// name does not resolve.
PLAT_API bool ws_resolve_name(const char* name, std::uint32_t* address);
// The host name of an IPv4 address (reverse lookup); empty when there is none.
PLAT_API std::string ws_reverse_lookup(std::uint32_t address);

// This host's own IPv4 addresses (network byte order), as Windows Sockets'
// SIO_GET_INTERFACE_LIST lists them: every address of every interface that
// is up, the loopback interface's among them, for the network namespace of
// the process. False, with the last error set, when they cannot be read.
PLAT_API bool ws_interface_addresses(std::vector<std::uint32_t>* addresses);

// select(): the count of ready sockets, 0 on time-out, SOCKET_ERROR on failure.
PLAT_API int ws_select(int count, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout);

}  // namespace plat
