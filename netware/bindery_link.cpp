/*
 * Finds file servers on an IPX network by broadcast and carries single bindery requests to one of
 * them. find_servers and exchange each open a datagram_socket for the call, send once without
 * repeating, and then receive until a deadline. Failure shows as an empty list or nullopt, with no
 * reason given. The calls share only next_sequence, by which exchange tells its own answer from
 * others.
 */
#include "netware/bindery_link.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "ipx/ipx_sockets.h"
#include "ipx/sap_messages.h"
#include "platform/clock.h"
#include "platform/ipx_wire.h"
#include "platform/unique_descriptor.h"

namespace netware {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds SERVER_WAIT{1000};
constexpr milliseconds ANSWER_WAIT{2000};
constexpr int RECEIVE_BUFFER = 600;

// Atomic, so calls on several threads draw different numbers; after 65535 it wraps to 0.
std::atomic<std::uint16_t> next_sequence{1};

// Windows Sockets started for one call, an IPX datagram socket bound to any
// local address; closed and stopped when the object goes.
class datagram_socket {
 public:
  datagram_socket() {
    plat::wsa_data data{};
    started_ = plat::wsa_startup(plat::make_version(1, 1), &data) == 0;
    if (!started_) return;
    s_.reset(plat::ws_socket(plat::WS_AF_IPX, SOCK_DGRAM, plat::NSPROTO_IPX));
    // A socket that cannot be bound is dropped, so usable() covers each step of the setup.
    if (s_ && bind_any_ipx(s_.get()) != 0) s_.reset();
  }
  ~datagram_socket() {
    // Members are destroyed after this body, so without the reset the socket would be closed after
    // wsa_cleanup.
    s_.reset();  // while the stack still runs
    if (started_) plat::wsa_cleanup();
  }
  datagram_socket(const datagram_socket&) = delete;
  datagram_socket& operator=(const datagram_socket&) = delete;

  bool usable() const { return s_.valid(); }
  plat::SOCKET get() const { return s_.get(); }

  bool send(const plat::ipx_sockaddr& to, const std::uint8_t* data, std::size_t size) const {
    return ipx_sendto(s_.get(), to, data, static_cast<int>(size)) != plat::SOCKET_ERROR;
  }

  // Waits until `deadline` for a datagram; its length in `buffer`, or -1
  // when none came or receiving failed.
  int receive(plat::clock_time deadline, std::uint8_t* buffer, int size) const {
    for (;;) {
      // Worked out anew each round, so a wait that ends early does not extend the deadline. The
      // cast drops fractions: with 0.4 ms left it counts as expired.
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - plat::clock_now());
      if (left <= milliseconds(0)) return -1;
      if (!plat::clock_wait_readable(s_.get(), left)) continue;
      return ipx_recvfrom(s_.get(), buffer, size, nullptr);
    }
  }

 private:
  bool started_ = false;
  plat::unique_socket s_;
};

// Compares raw bytes, so both addresses must start zeroed, as find_servers does with {}, or unset
// bytes could make equal ones differ.
bool same_address(const plat::ipx_sockaddr& a, const plat::ipx_sockaddr& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::vector<plat::ipx_sockaddr> find_servers(std::size_t most) {
  std::vector<plat::ipx_sockaddr> servers;
  const datagram_socket s;
  const int on = 1;
  // The stack refuses to send to a broadcast address until SO_BROADCAST is on.
  if (!s.usable() || plat::ws_setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return servers;
  plat::ipx_sockaddr to{};
  // Supplies the local network number; the node is then set to all ones to reach every node on
  // that network.
  ipx_getsockname(s.get(), &to);
  to.family = plat::WS_AF_IPX;
  std::memset(to.node, 0xFF, sizeof to.node);
  to.socket = htons(ipx::SAP_SOCKET);
  BYTE query[SAP_QUERY_LENGTH];
  build_sap_query(SAP_FILE_SERVER, query);
  if (!s.send(to, query, sizeof query)) return servers;
  const plat::clock_time deadline = plat::clock_now() + SERVER_WAIT;
  std::uint8_t response[RECEIVE_BUFFER];
  int received = 0;
  // Listens for the whole SERVER_WAIT even when the list is full, unless receiving fails. An empty
  // datagram has length 0 and does not end the loop.
  while ((received = s.receive(deadline, response, sizeof response)) >= 0) {
    sap_entry entries[SAP_MOST_ENTRIES];
    const int count = read_sap_response(response, received, entries, SAP_MOST_ENTRIES);
    for (int i = 0; i < count; ++i) {
      if (entries[i].service_type != SAP_FILE_SERVER) continue;
      plat::ipx_sockaddr server{};
      server.family = plat::WS_AF_IPX;
      std::memcpy(server.network, entries[i].network, 4);
      std::memcpy(server.node, entries[i].node, 6);
      server.socket = entries[i].socket;
      // Several responses may name the same server, and each address is listed once.
      const bool known = std::any_of(servers.begin(), servers.end(),
                                     [&](const plat::ipx_sockaddr& known_server) { return same_address(known_server, server); });
      if (!known && servers.size() < most) servers.push_back(server);
    }
  }
  return servers;
}

std::optional<bindery::answer> exchange(const plat::ipx_sockaddr& server, bindery::request request) {
  const datagram_socket s;
  if (!s.usable()) return std::nullopt;
  // Replaces any number the caller set, in this function's own copy of the request.
  request.sequence = next_sequence.fetch_add(1);
  const std::vector<std::uint8_t> bytes = bindery::encode(request);
  if (!s.send(server, bytes.data(), bytes.size())) return std::nullopt;
  const plat::clock_time deadline = plat::clock_now() + ANSWER_WAIT;
  std::uint8_t buffer[RECEIVE_BUFFER];
  int received = 0;
  while ((received = s.receive(deadline, buffer, sizeof buffer)) >= 0) {
    auto answer = bindery::decode_answer(buffer, static_cast<std::size_t>(received));
    // Undecodable datagrams and answers to other requests are passed over: while waiting for 7, an
    // answer numbered 6 is dropped and the same deadline goes on.
    if (answer && answer->sequence == request.sequence && answer->function == request.function) return answer;
  }
  return std::nullopt;
}

}  // namespace netware
