/*
 * Lets callers use IPX addresses with socket calls that take generic ones, by passing a zeroed
 * union of both forms along with the size of the IPX form. Opening a broadcast socket, learning
 * the network number and sending a broadcast are built on these wrappers. The wrappers hand back
 * the calls' results unchanged.
 */
#include "ipx/ipx_sockets.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// An IPX address where the calls take a generic one.
union socket_address {
  sockaddr generic;
  plat::ipx_sockaddr ipx;
};

socket_address generic(const plat::ipx_sockaddr& address) {
  socket_address a{};
  a.ipx = address;
  return a;
}

}  // namespace

int ipx_sendto(plat::SOCKET s, const plat::ipx_sockaddr& to, const BYTE* data, int length) {
  const socket_address a = generic(to);
  return plat::ws_sendto(s, reinterpret_cast<const char*>(data), length, 0, &a.generic, sizeof a.ipx);
}

int ipx_recvfrom(plat::SOCKET s, BYTE* data, int length, plat::ipx_sockaddr* from) {
  socket_address a{};
  int size = sizeof a.ipx;
  const int received = plat::ws_recvfrom(s, reinterpret_cast<char*>(data), length, 0, &a.generic, &size);
  // Written whatever the result, so only the returned count tells whether a sender's address is in
  // it.
  if (from != nullptr) *from = a.ipx;
  return received;
}

int ipx_connect(plat::SOCKET s, const plat::ipx_sockaddr& to) {
  const socket_address a = generic(to);
  return plat::ws_connect(s, &a.generic, sizeof a.ipx);
}

int ipx_getsockname(plat::SOCKET s, plat::ipx_sockaddr* address) {
  socket_address a{};
  int size = sizeof a.ipx;
  const int result = plat::ws_getsockname(s, &a.generic, &size);
  *address = a.ipx;
  return result;
}

int bind_any_ipx(plat::SOCKET s) {
  socket_address any{};
  any.ipx.family = plat::WS_AF_IPX;
  return plat::ws_bind(s, &any.generic, sizeof any.ipx);
}

plat::unique_socket open_ipx_broadcast_socket() {
  plat::unique_socket s(plat::ws_socket(plat::WS_AF_IPX, SOCK_DGRAM, plat::NSPROTO_IPX));
  if (!s) return s;
  const int on = 1;
  if (bind_any_ipx(s.get()) != 0 || plat::ws_setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    s.reset();
  }
  return s;
}

void local_network_number(BYTE network[4]) {
  // Zeroed first, since every way out that learns nothing leaves this as the answer.
  std::memset(network, 0, 4);
  const plat::unique_socket s(plat::ws_socket(plat::WS_AF_IPX, SOCK_DGRAM, plat::NSPROTO_IPX));
  if (!s) return;
  plat::ipx_sockaddr bound{};
  // The number is read from the address the socket holds after binding, so the bind has to come
  // first.
  if (bind_any_ipx(s.get()) == 0 && ipx_getsockname(s.get(), &bound) == 0) std::memcpy(network, bound.network, 4);
}

int send_ipx_broadcast(plat::SOCKET s, const BYTE network[4], std::uint16_t socket, const BYTE* data, int length) {
  plat::ipx_sockaddr to{};
  to.family = plat::WS_AF_IPX;
  std::memcpy(to.network, network, 4);
  // A node of all 0xFF bytes addresses every node of the network.
  std::memset(to.node, 0xFF, sizeof to.node);
  // The address holds the number in network order: 0x1234 is stored as bytes 0x12, 0x34.
  to.socket = htons(socket);
  return ipx_sendto(s, to, data, length);
}
