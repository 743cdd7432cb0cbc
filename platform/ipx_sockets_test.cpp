// IPX and SPX sockets of the machine, over loopback: each test on a
// 127.x.y.z address of its own, so tests in parallel never meet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/ipx_wire.h"
#include "platform/last_error.h"
#include "platform/testing/descriptor_count.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/temp_machine.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace plat {
namespace {

using testing::open_descriptor_count;
using testing::set_machine_setting;

// A loopback address of the test's own, in network byte order.
std::uint32_t own_loopback() {
  std::random_device random;
  std::uniform_int_distribution<std::uint32_t> pick(1, 0xFFFFFE);
  return htonl(0x7F000000u | pick(random));
}

// The arguments differ in byte order: `ipv4` is already in network order and is copied as it
// stands, while `socket` and `network` are host order and swapped here. A network of 0x0A0B0C0D is
// stored as 0A 0B 0C 0D. An `ipv4` of 0 gives the node of zeros.
ipx_sockaddr ipx_address(std::uint32_t ipv4, std::uint16_t socket, std::uint32_t network = 1) {
  ipx_sockaddr a{};
  a.family = WS_AF_IPX;
  const std::uint32_t big = htonl(network);
  std::memcpy(a.network, &big, 4);
  const ipx::node_address node = ipv4 == 0 ? ipx::node_address{} : ipx::node_of_ipv4(ipv4);
  std::memcpy(a.node, node.data(), 6);
  a.socket = htons(socket);
  return a;
}

const sockaddr* as_address(const ipx_sockaddr& a) { return reinterpret_cast<const sockaddr*>(&a); }
sockaddr* as_address(ipx_sockaddr& a) { return reinterpret_cast<sockaddr*>(&a); }

// Every test starts the socket library, opens its sockets through the helpers and leaves closing
// to TearDown. A test that closes a socket itself has to take it out of `open_`, or TearDown would
// close the same descriptor number twice, by then perhaps another socket's.
class IpxSockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(wsa_startup(make_version(1, 1), nullptr), 0); }
  void TearDown() override {
    // Sockets go first, while the library is still started; wsa_cleanup ends it.
    for (const SOCKET s : open_) ws_closesocket(s);
    wsa_cleanup();
  }

  SOCKET socket_of(int type, int protocol) {
    const SOCKET s = ws_socket(WS_AF_IPX, type, protocol);
    // Only a socket that was made is recorded. A failure comes back as INVALID_SOCKET with the
    // last error left for the test to read.
    if (s != INVALID_SOCKET) open_.push_back(s);
    return s;
  }
  // An IPX datagram socket bound to `ipv4` and a free socket number; its
  // address.
  SOCKET bound_datagram(std::uint32_t ipv4, ipx_sockaddr* bound) {
    const SOCKET s = socket_of(SOCK_DGRAM, NSPROTO_IPX);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // SOCKET cannot do. A failure here is recorded and the helper runs on.
    EXPECT_NE(s, INVALID_SOCKET);
    // Socket number 0 asks for a free one, so the number is known only after the bind, when
    // ws_getsockname fills `bound`.
    const ipx_sockaddr wanted = ipx_address(ipv4, 0, 0);
    EXPECT_EQ(ws_bind(s, as_address(wanted), sizeof wanted), 0) << wsa_get_last_error();
    int length = sizeof *bound;
    EXPECT_EQ(ws_getsockname(s, as_address(*bound), &length), 0);
    return s;
  }

  // Makes SPX socket `s` listen on the test's address and a free socket
  // number; its address.
  void listen_on(SOCKET s, ipx_sockaddr* listening) {
    // The ASSERTs below leave this helper only, not the test that called it; `listening` then
    // keeps the zeros it came with.
    const ipx_sockaddr wanted = ipx_address(here_, 0, 0);
    ASSERT_EQ(ws_bind(s, as_address(wanted), sizeof wanted), 0);
    ASSERT_EQ(ws_listen(s, 4), 0);
    int length = sizeof *listening;
    ASSERT_EQ(ws_getsockname(s, as_address(*listening), &length), 0);
  }

  testing::temp_machine machine_;
  // Drawn once per fixture object. GoogleTest builds a new one for each test, so the address is
  // the same throughout a test but drawn anew for the next.
  std::uint32_t here_ = own_loopback();
  std::vector<SOCKET> open_;
};

TEST_F(IpxSockets, TypesAndProtocolsPairAsWindowsSocketsPairsThem) {
  struct row {
    const char* name;
    int type;
    int protocol;
    int error;  // 0: made
  };
  const row rows[] = {
      {"IPX datagrams", SOCK_DGRAM, NSPROTO_IPX, 0},
      {"SPX stream", SOCK_STREAM, NSPROTO_SPX, 0},
      {"SPX sequenced packets", SOCK_SEQPACKET, NSPROTO_SPX, 0},
      {"SPX datagrams", SOCK_DGRAM, NSPROTO_SPX, WSAEPROTONOSUPPORT},
      {"IPX stream", SOCK_STREAM, NSPROTO_IPX, WSAEPROTONOSUPPORT},
      {"no protocol", SOCK_DGRAM, 0, WSAEPROTONOSUPPORT},
  };
  for (const row& r : rows) {
    // Cleared so that an error left by the row before cannot pass for this row's.
    set_last_error(0);
    const SOCKET s = socket_of(r.type, r.protocol);
    EXPECT_EQ(s == INVALID_SOCKET ? wsa_get_last_error() : 0, r.error) << r.name;
  }
}

TEST_F(IpxSockets, AMachineWithoutIpxHasNoSocketsOfTheFamily) {
  // The setting is turned off and on again after wsa_startup has run, so opening a socket has to
  // follow the current value and not one read at startup.
  set_machine_setting("IPX", "0");
  for (const auto& [type, protocol] : {std::pair{SOCK_DGRAM, NSPROTO_IPX}, std::pair{SOCK_STREAM, NSPROTO_SPX}}) {
    EXPECT_EQ(socket_of(type, protocol), INVALID_SOCKET);
    EXPECT_EQ(wsa_get_last_error(), WSAEAFNOSUPPORT);
  }
  set_machine_setting("IPX", "1");
  EXPECT_NE(socket_of(SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET);
}

TEST_F(IpxSockets, TheBoundAddressHasTheMachinesNetworkAndANodeOfItsAddress) {
  struct row {
    const char* name;
    const char* setting;  // null: none
    std::uint32_t network;
  };
  // The order matters: a setting stays in force for the rows after it, so the default has to be
  // tested before anything is set. "ABCD" is valid hex but only four digits, and must fall back to
  // network 1 instead of being read as 0xABCD.
  const row rows[] = {
      {"default", nullptr, 1},
      {"set", "0000ABCD", 0xABCD},
      {"not eight hex digits", "ABCD", 1},
  };
  for (const row& r : rows) {
    if (r.setting != nullptr) set_machine_setting("IPX Network", r.setting);
    ipx_sockaddr bound{};
    bound_datagram(here_, &bound);
    EXPECT_EQ(bound.family, WS_AF_IPX) << r.name;
    // The field holds big-endian bytes, so they are copied out and swapped: 00 00 AB CD becomes
    // 0xABCD.
    std::uint32_t network = 0;
    std::memcpy(&network, bound.network, 4);
    EXPECT_EQ(ntohl(network), r.network) << r.name;
    ipx::node_address node{};
    std::memcpy(node.data(), bound.node, 6);
    EXPECT_EQ(node, ipx::node_of_ipv4(here_)) << r.name;
    EXPECT_NE(bound.socket, 0) << r.name << ": a free socket number";
  }
  // Bound to any address, the node is one of the machine's own.
  ipx_sockaddr any{};
  bound_datagram(0, &any);
  EXPECT_EQ(any.node[0], 0);
  EXPECT_EQ(any.node[1], 0);
  EXPECT_NE(std::memcmp(any.node + 2, "\0\0\0\0", 4), 0);
}

TEST_F(IpxSockets, DatagramsCarryTheHeaderAndArriveWithTheSendersAddress) {
  ipx_sockaddr receiver_address{};
  const SOCKET receiver = bound_datagram(here_, &receiver_address);
  ipx_sockaddr sender_address{};
  const SOCKET sender = bound_datagram(here_, &sender_address);
  ASSERT_EQ(ws_sendto(sender, "hello", 5, 0, as_address(receiver_address), sizeof receiver_address), 5);

  char data[16] = {};
  ipx_sockaddr from{};
  int from_length = sizeof from;
  ASSERT_EQ(ws_recvfrom(receiver, data, sizeof data, 0, as_address(from), &from_length), 5);
  EXPECT_EQ(std::string(data, 5), "hello");
  // Family 2, network 4, node 6 and socket 2 bytes make 14.
  EXPECT_EQ(from_length, 14);
  // The address that comes with a datagram must equal, byte for byte, the one ws_getsockname gave
  // the sender, so that a receiver can answer to `from` unchanged.
  EXPECT_EQ(std::memcmp(&from, &sender_address, sizeof from), 0) << "network, node and socket of the sender";

  // Longer than the buffer: the buffer is filled and the rest is lost.
  ASSERT_EQ(ws_sendto(sender, "0123456789", 10, 0, as_address(receiver_address), sizeof receiver_address), 10);
  // The call fails although it has written four of the ten bytes, so a caller has to tell
  // WSAEMSGSIZE from errors that bring no data. Null address arguments mean the sender is not
  // wanted.
  EXPECT_EQ(ws_recvfrom(receiver, data, 4, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(data, 4), "0123");
}

// Plain UDP on the other side of the machine's IPX sockets: what goes on the
// wire.
TEST_F(IpxSockets, OnTheWireAnIpxDatagramIsAUdpDatagramWithTheHeader) {
  const int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in raw_address{};
  raw_address.sin_family = AF_INET;
  raw_address.sin_addr.s_addr = here_;
  socklen_t raw_length = sizeof raw_address;
  ASSERT_EQ(::bind(raw, reinterpret_cast<sockaddr*>(&raw_address), sizeof raw_address), 0);
  ASSERT_EQ(::getsockname(raw, reinterpret_cast<sockaddr*>(&raw_address), &raw_length), 0);

  // Set before the sender is made, and different from the destination network below, so the two
  // cannot be mistaken for each other in the header.
  set_machine_setting("IPX Network", "12345678");
  ipx_sockaddr sender_address{};
  const SOCKET sender = bound_datagram(here_, &sender_address);
  // The raw socket's UDP port serves as the IPX socket number. It is swapped to host order here
  // because ipx_address swaps it back.
  const ipx_sockaddr to = ipx_address(here_, ntohs(raw_address.sin_port), 0x0A0B0C0D);
  ASSERT_EQ(ws_sendto(sender, "\x01\x02", 2, 0, as_address(to), sizeof to), 2);
  std::uint8_t wire[64] = {};
  sockaddr_in source{};
  socklen_t source_length = sizeof source;
  const ssize_t got = ::recvfrom(raw, wire, sizeof wire, 0, reinterpret_cast<sockaddr*>(&source), &source_length);
  // 30 bytes of header and 2 of data; the same 32 is the 00 20 of the length field below.
  ASSERT_EQ(got, 32);
  // Bytes 0 to 9: checksum, length, transport control, packet type and destination network. The
  // network is the one the caller gave, 0A 0B 0C 0D, and the datagram arrives although the
  // machine's own is 12345678.
  const std::uint8_t expected_head[] = {0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D};
  EXPECT_EQ(std::memcmp(wire, expected_head, sizeof expected_head), 0);
  const std::optional<ipx::packet> p = ipx::decode(wire, static_cast<std::size_t>(got));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->head.destination.node, ipx::node_of_ipv4(here_));
  EXPECT_EQ(p->head.destination.socket, ntohs(raw_address.sin_port));
  EXPECT_EQ(p->head.source.network, (ipx::network_number{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(p->head.source.node, ipx::node_of_ipv4(here_));
  // The socket number inside the header has to agree with the UDP port the datagram really came
  // from, or an answer to the header's source would go astray.
  EXPECT_EQ(p->head.source.socket, ntohs(source.sin_port));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->data), p->size), "\x01\x02");
  ::close(raw);
}

// An IPX stack never delivers what is no IPX datagram: sent before a sound
// one, it is not at the head of the socket's queue once the socket is
// readable, so a wait never wakes for it.
TEST_F(IpxSockets, WhatIsNoIpxDatagramNeverReachesTheSocket) {
  const unique_fd raw(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(raw.valid());
  ipx_sockaddr receiver_address{};
  const SOCKET receiver = bound_datagram(here_, &receiver_address);
  sockaddr_in receiver_inet{};
  receiver_inet.sin_family = AF_INET;
  receiver_inet.sin_addr.s_addr = here_;
  // Both fields are in network byte order, so the number is copied without a swap; `head` below
  // wants host order and gets ntohs.
  receiver_inet.sin_port = receiver_address.socket;
  const auto send_raw = [&](const std::vector<std::uint8_t>& datagram) {
    return ::sendto(raw.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&receiver_inet),
                    sizeof receiver_inet) == static_cast<ssize_t>(datagram.size());
  };
  ipx::header head;
  // Networks and nodes stay zero. The datagram is sound all the same, since only its size,
  // checksum and length field decide that.
  head.destination.socket = ntohs(receiver_address.socket);
  std::vector<std::uint8_t> sound(ipx::HEADER_SIZE + 2);
  // encode returns 0 when the datagram does not fit, so comparing with the full 32 bytes also
  // catches that.
  ASSERT_EQ(ipx::encode(head, reinterpret_cast<const std::uint8_t*>("ok"), 2, sound.data(), sound.size()),
            sound.size());

  struct row {
    const char* name;
    std::vector<std::uint8_t> datagram;
  };
  // Each variant breaks one rule of the 32-byte sound datagram: this one has checksum FF FE,
  // `longer` is 33 bytes and `shorter` 31 with a length field still saying 32, and the first row
  // is cut to 29 bytes.
  auto checksum = sound;
  checksum[1] = 0xFE;
  auto longer = sound;  // its length field one short
  longer.push_back(0);
  auto shorter = sound;  // its length field one long
  shorter.pop_back();
  const row rows[] = {
      {"shorter than a header", std::vector<std::uint8_t>(sound.begin(), sound.begin() + ipx::HEADER_SIZE - 1)},
      {"checksum not FF FF", checksum},
      {"longer than its length field", longer},
      {"shorter than its length field", shorter},
  };
  for (const row& r : rows) {
    // The unsound datagram goes first, so that it would be at the head of the queue if it were let
    // in.
    ASSERT_TRUE(send_raw(r.datagram)) << r.name;
    ASSERT_TRUE(send_raw(sound)) << r.name;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(receiver, &readable);
    // The null timeout waits without limit; the sound datagram is what has to end the wait.
    ASSERT_EQ(ws_select(receiver + 1, &readable, nullptr, nullptr, nullptr), 1) << r.name;
    std::vector<std::uint8_t> head_of_queue(ipx::MAX_DATAGRAM);
    // The kernel's own recv looks at the queue, because ws_recvfrom might drop an unsound datagram
    // by itself and hide that it had been queued. MSG_PEEK leaves the datagram in place for the
    // ws_recvfrom below.
    const ssize_t peeked = ::recv(receiver, head_of_queue.data(), head_of_queue.size(), MSG_PEEK | MSG_DONTWAIT);
    // A failed peek returns -1, which as a size would be enormous; clamped to 0 it gives an empty
    // vector and a plain mismatch.
    head_of_queue.resize(static_cast<std::size_t>(std::max<ssize_t>(peeked, 0)));
    EXPECT_EQ(head_of_queue, sound) << r.name << ": the sound datagram woke the wait";
    char data[8] = {};
    // Taking the sound datagram also empties the queue for the next row.
    EXPECT_EQ(ws_recvfrom(receiver, data, sizeof data, 0, nullptr, nullptr), 2) << r.name;
    EXPECT_EQ(std::string(data, 2), "ok") << r.name;
  }
}

TEST_F(IpxSockets, TheBroadcastNodeReachesTheMachinesBroadcastAddress) {
  char dotted[INET_ADDRSTRLEN];
  in_addr address{};
  address.s_addr = here_;
  ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  // The broadcast is pointed at the test's own loopback address, so the query reaches the listener
  // without going out to a real network.
  set_machine_setting("IPX Broadcast", dotted);
  ipx_sockaddr listener_address{};
  const SOCKET listener = bound_datagram(here_, &listener_address);
  const SOCKET sender = socket_of(SOCK_DGRAM, NSPROTO_IPX);
  ipx_sockaddr to = ipx_address(0, ntohs(listener_address.socket));
  // Replaces the node of zeros from ipx_address, which alone would be refused as no host.
  std::memcpy(to.node, ipx::BROADCAST_NODE.data(), 6);
  ASSERT_EQ(ws_sendto(sender, "query", 5, 0, as_address(to), sizeof to), 5) << wsa_get_last_error();
  char data[8] = {};
  EXPECT_EQ(ws_recvfrom(listener, data, sizeof data, 0, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(data, 5), "query");
}

TEST_F(IpxSockets, SpxIsAStreamBetweenIpxAddresses) {
  const SOCKET listener = socket_of(SOCK_STREAM, NSPROTO_SPX);
  ipx_sockaddr listening{};
  listen_on(listener, &listening);

  // A non-blocking connect is one that would block, then the socket is
  // writable once connected.
  const SOCKET client = socket_of(SOCK_STREAM, NSPROTO_SPX);
  ASSERT_EQ(ws_ioctl_nonblocking(client, true), 0);
  EXPECT_EQ(ws_connect(client, as_address(listening), sizeof listening), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAEWOULDBLOCK);
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(client, &writable);
  // The connection has to be complete before the socket is made blocking again; the later ws_recv
  // on `client` relies on blocking to wait for the answer.
  ASSERT_EQ(ws_select(client + 1, nullptr, &writable, nullptr, nullptr), 1);
  ASSERT_EQ(ws_ioctl_nonblocking(client, false), 0);

  ipx_sockaddr peer{};
  int peer_length = sizeof peer;
  const SOCKET served = ws_accept(listener, as_address(peer), &peer_length);
  ASSERT_NE(served, INVALID_SOCKET);
  // An accepted socket does not come from socket_of, so it is recorded by hand for TearDown to
  // close.
  open_.push_back(served);
  EXPECT_EQ(peer.family, WS_AF_IPX);
  ipx_sockaddr client_address{};
  int client_length = sizeof client_address;
  ASSERT_EQ(ws_getsockname(client, as_address(client_address), &client_length), 0);
  // The client never bound itself: connecting gave it an address, and both ends must see the same
  // one.
  EXPECT_EQ(std::memcmp(&peer, &client_address, sizeof peer), 0);

  ASSERT_EQ(ws_send(client, "\x00\x64\x00\x02", 4, 0), 4);
  char data[8] = {};
  EXPECT_EQ(ws_recv(served, data, sizeof data, 0), 4);
  // The data starts with a zero byte, so it is compared by length; as a C string it would be
  // empty.
  EXPECT_EQ(std::memcmp(data, "\x00\x64\x00\x02", 4), 0);
  ASSERT_EQ(ws_send(served, "answer", 6, 0), 6);
  EXPECT_EQ(ws_recv(client, data, sizeof data, 0), 6);

  // Nobody at the socket: refused.
  const SOCKET lonely = socket_of(SOCK_STREAM, NSPROTO_SPX);
  // A second random loopback address, where no listener is expected. Loopback refuses at once, so
  // the test does not wait for a timeout.
  const ipx_sockaddr nobody = ipx_address(own_loopback(), 9);
  EXPECT_EQ(ws_connect(lonely, as_address(nobody), sizeof nobody), SOCKET_ERROR);
  EXPECT_EQ(wsa_get_last_error(), WSAECONNREFUSED);
}

// A node of zeros names no host: nothing goes to it, not even to a listener
// of this machine that 0.0.0.0 would reach.
TEST_F(IpxSockets, ANodeOfZerosIsNoHost) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  const SOCKET listener = socket_of(SOCK_STREAM, NSPROTO_SPX);
  const ipx_sockaddr wanted = ipx_address(loopback, 0, 0);
  ASSERT_EQ(ws_bind(listener, as_address(wanted), sizeof wanted), 0);
  ASSERT_EQ(ws_listen(listener, 4), 0);
  ipx_sockaddr listening{};
  int length = sizeof listening;
  ASSERT_EQ(ws_getsockname(listener, as_address(listening), &length), 0);
  ipx_sockaddr receiving{};
  const SOCKET receiver = bound_datagram(loopback, &receiving);

  struct row {
    const char* name;
    std::function<int(const ipx_sockaddr& to)> reach;
    std::uint16_t socket;  // network byte order
  };
  const row rows[] = {
      {"SPX connect",
       [&](const ipx_sockaddr& to) {
         return ws_connect(socket_of(SOCK_STREAM, NSPROTO_SPX), as_address(to), sizeof to);
       },
       listening.socket},
      {"non-blocking SPX connect",
       [&](const ipx_sockaddr& to) {
         const SOCKET s = socket_of(SOCK_STREAM, NSPROTO_SPX);
         // Even without blocking, the error has to come from the call itself and not as
         // WSAEWOULDBLOCK, which would promise a connection still to come.
         ws_ioctl_nonblocking(s, true);
         return ws_connect(s, as_address(to), sizeof to);
       },
       listening.socket},
      {"IPX datagram",
       [&](const ipx_sockaddr& to) {
         return ws_sendto(socket_of(SOCK_DGRAM, NSPROTO_IPX), "x", 1, 0, as_address(to), sizeof to);
       },
       receiving.socket},
  };
  for (const row& r : rows) {
    ipx_sockaddr to = ipx_address(0, 0);
    // Already in network byte order, so it is set directly and not through ipx_address, which
    // would swap it.
    to.socket = r.socket;
    set_last_error(0);
    EXPECT_EQ(r.reach(to), SOCKET_ERROR) << r.name;
    EXPECT_EQ(wsa_get_last_error(), WSAEADDRNOTAVAIL) << r.name;
  }
  // Non-blocking, so that an empty queue shows as an immediate failure; a blocking accept or
  // receive would hang just when the test should pass.
  ASSERT_EQ(ws_ioctl_nonblocking(listener, true), 0);
  EXPECT_EQ(ws_accept(listener, nullptr, nullptr), INVALID_SOCKET) << "no connection came";
  ASSERT_EQ(ws_ioctl_nonblocking(receiver, true), 0);
  char data[4];
  EXPECT_EQ(ws_recvfrom(receiver, data, sizeof data, 0, nullptr, nullptr), SOCKET_ERROR) << "no datagram came";
}

TEST_F(IpxSockets, AMachineRunsOutOfSpxSocketsAtItsLimit) {
  set_machine_setting("SPX Sockets", "2");
  const SOCKET listener = socket_of(SOCK_STREAM, NSPROTO_SPX);
  const SOCKET second = socket_of(SOCK_STREAM, NSPROTO_SPX);
  ASSERT_NE(listener, INVALID_SOCKET);
  ASSERT_NE(second, INVALID_SOCKET);
  EXPECT_EQ(socket_of(SOCK_STREAM, NSPROTO_SPX), INVALID_SOCKET);
  EXPECT_EQ(wsa_get_last_error(), WSAENOBUFS);
  EXPECT_NE(socket_of(SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET) << "IPX datagram sockets do not count";

  // A connection accepted past the limit is refused too; one closed frees
  // its place.
  ipx_sockaddr listening{};
  listen_on(listener, &listening);
  // This succeeds before any accept, because the kernel completes the connection in the listener's
  // backlog. The limit shows only at ws_accept, where the connection would be a third SPX socket
  // of two.
  ASSERT_EQ(ws_connect(second, as_address(listening), sizeof listening), 0);
  EXPECT_EQ(ws_accept(listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(wsa_get_last_error(), WSAENOBUFS);
  ASSERT_EQ(ws_closesocket(second), 0);
  // Already closed, so TearDown must not close it again.
  std::erase(open_, second);
  EXPECT_NE(socket_of(SOCK_STREAM, NSPROTO_SPX), INVALID_SOCKET);
}

// A connection accepted on an SPX listener and then refused is closed again,
// gives back its place of the machine's SPX sockets, and leaves the error of
// the refusal as the last error.
TEST_F(IpxSockets, AnAcceptedConnectionThatIsRefusedIsClosed) {
  // `places_left` is the limit less the listener and the client: 2 - 2 = 0 and 3 - 2 = 1. In the
  // second row the accepted connection fits within the limit and fails only on the 13-byte address
  // buffer, so its place has to be given back.
  struct refusal {
    const char* name;
    const char* spx_sockets;  // the machine's limit
    int address_length;       // of the caller's buffer for the peer's address
    int error;
    int places_left;  // SPX sockets that can still be opened beside the listener and the client
  };
  const refusal refusals[] = {
      {"past the limit", "2", sizeof(ipx_sockaddr), WSAENOBUFS, 0},
      {"an address buffer too short", "3", sizeof(ipx_sockaddr) - 1, WSAEFAULT, 1},
  };
  for (const refusal& r : refusals) {
    set_machine_setting("SPX Sockets", r.spx_sockets);
    // Opened with ws_socket and not socket_of, as each row closes its own sockets; any kept until
    // TearDown would count against the next row's limit.
    const SOCKET listener = ws_socket(WS_AF_IPX, SOCK_STREAM, NSPROTO_SPX);
    const SOCKET client = ws_socket(WS_AF_IPX, SOCK_STREAM, NSPROTO_SPX);
    ASSERT_NE(listener, INVALID_SOCKET) << r.name;
    ASSERT_NE(client, INVALID_SOCKET) << r.name;
    ipx_sockaddr listening{};
    listen_on(listener, &listening);
    ASSERT_EQ(ws_connect(client, as_address(listening), sizeof listening), 0) << r.name;

    // Counted after the connect and before the accept, so a refused connection left open would
    // show as one descriptor more.
    const int descriptors = open_descriptor_count();
    ipx_sockaddr peer{};
    int length = r.address_length;
    EXPECT_EQ(ws_accept(listener, as_address(peer), &length), INVALID_SOCKET) << r.name;
    EXPECT_EQ(wsa_get_last_error(), r.error) << r.name;
    EXPECT_EQ(open_descriptor_count(), descriptors) << r.name;

    std::vector<SOCKET> more;
    // Opens sockets until one is refused, which measures the free places. In the second row a
    // place not given back would leave 0 instead of 1.
    for (SOCKET s; (s = ws_socket(WS_AF_IPX, SOCK_STREAM, NSPROTO_SPX)) != INVALID_SOCKET;) more.push_back(s);
    EXPECT_EQ(static_cast<int>(more.size()), r.places_left) << r.name;
    for (const SOCKET s : more) ws_closesocket(s);
    ws_closesocket(client);
    ws_closesocket(listener);
  }
}

}  // namespace
}  // namespace plat
