// The wire format of the emulated IPX network, which carries IPX over IPv4:
// the machine's IPX sockets and the unit simulator both speak it.
//
// An IPX socket number is the UDP port (datagrams) or the TCP port (SPX
// streams) of the same number. A node is 00-00 followed by the IPv4 address
// of the host (network byte order); node FF-FF-FF-FF-FF-FF, the broadcast
// node, is the segment's directed IPv4 broadcast, never 255.255.255.255.
// The network number travels in every header but does not steer delivery:
// the emulated network is one segment per IPv4 network.
//
// Every UDP datagram carries the 30-byte IPX header before its data, all
// numbers big-endian:
//
//   0  checksum             FF FF (none)
//   2  length               header and data, in bytes
//   4  transport control    0 (hops)
//   5  packet type          0, or what the sender asked for
//   6  destination          network (4), node (6), socket (2)
//   18 source               network (4), node (6), socket (2)
//   30 data
//
// A receiver takes only datagrams of at least 30 bytes whose checksum is
// FF FF and whose length field equals the datagram's length.
//
// Header-only and free of state: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace ipx {

inline constexpr std::size_t HEADER_SIZE = 30;
// The largest datagram: the length field is 16 bits.
inline constexpr std::size_t MAX_DATAGRAM = 0xFFFF;

using network_number = std::array<std::uint8_t, 4>;
using node_address = std::array<std::uint8_t, 6>;

inline constexpr node_address BROADCAST_NODE = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Well-known sockets.
inline constexpr std::uint16_t NCP_SOCKET = 0x0451;  // NetWare core requests (the bindery)
inline constexpr std::uint16_t SAP_SOCKET = 0x0452;  // service advertising
inline constexpr std::uint16_t UNIT_QUERY_SOCKET = 0x8449;

struct address {
  network_number network{};
  node_address node{};
  std::uint16_t socket = 0;  // host byte order
};

// The node of an IPv4 address given in network byte order.
inline node_address node_of_ipv4(std::uint32_t ipv4) {
  node_address node{};
  std::memcpy(node.data() + 2, &ipv4, 4);
  return node;
}

// The IPv4 address (network byte order) of a node of the form 00-00-a-b-c-d;
// none for the broadcast node and any other form.
inline std::optional<std::uint32_t> ipv4_of_node(const node_address& node) {
  if (node[0] != 0 || node[1] != 0) return std::nullopt;
  std::uint32_t ipv4 = 0;
  std::memcpy(&ipv4, node.data() + 2, 4);
  return ipv4;
}

struct header {
  std::uint8_t packet_type = 0;
  address destination;
  address source;
};

namespace detail {

inline void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

inline std::uint16_t get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

inline void put_address(std::uint8_t* at, const address& a) {
  std::memcpy(at, a.network.data(), 4);
  std::memcpy(at + 4, a.node.data(), 6);
  put16(at + 10, a.socket);
}

inline address get_address(const std::uint8_t* at) {
  address a;
  std::memcpy(a.network.data(), at, 4);
  std::memcpy(a.node.data(), at + 4, 6);
  a.socket = get16(at + 10);
  return a;
}

}  // namespace detail

// Writes the header and `size` bytes of data into `out` (room for `capacity`
// bytes); the datagram's length, or 0 when it does not fit there or in the
// length field.
inline std::size_t encode(const header& h, const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                          std::size_t capacity) {
  const std::size_t total = HEADER_SIZE + size;
  if (total > MAX_DATAGRAM || total > capacity) return 0;
  detail::put16(out, 0xFFFF);
  detail::put16(out + 2, static_cast<std::uint16_t>(total));
  out[4] = 0;
  out[5] = h.packet_type;
  detail::put_address(out + 6, h.destination);
  detail::put_address(out + 18, h.source);
  if (size > 0) std::memcpy(out + HEADER_SIZE, data, size);
  return total;
}

struct packet {
  header head;
  const std::uint8_t* data = nullptr;  // inside the datagram decoded
  std::size_t size = 0;
};

// The header and data of a datagram of `size` bytes; none when it is not a
// sound IPX datagram.
inline std::optional<packet> decode(const std::uint8_t* datagram, std::size_t size) {
  if (size < HEADER_SIZE || size > MAX_DATAGRAM) return std::nullopt;
  if (detail::get16(datagram) != 0xFFFF || detail::get16(datagram + 2) != size) return std::nullopt;
  packet p;
  p.head.packet_type = datagram[5];
  p.head.destination = detail::get_address(datagram + 6);
  p.head.source = detail::get_address(datagram + 18);
  p.data = datagram + HEADER_SIZE;
  p.size = size - HEADER_SIZE;
  return p;
}

}  // namespace ipx
