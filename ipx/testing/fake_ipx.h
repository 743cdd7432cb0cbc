// Fakes of the emulated IPX network for tests: nodes on loopback addresses,
// and responders that speak the IPX wire format over plain UDP and TCP
// there (a SAP responder, a unit's query socket, a unit's TALMIR service;
// netware/testing/fake_bindery.h adds a NetWare server's bindery), each on a
// thread of its own until the object goes. They use no machine sockets, so
// they take none of the machine's SPX sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipx_wire.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace ipx_testing {

using bytes = std::vector<std::uint8_t>;

// The network number of the machine's IPX when "IPX Network" is unset.
inline constexpr ipx::network_number NETWORK = {0, 0, 0, 1};

// The node of an IPv4 address text.
ipx::node_address node_of(const std::string& address);

// The machine's IPX address of `address` at `socket` (host byte order).
plat::ipx_sockaddr ipx_address(const std::string& address, std::uint16_t socket);

// An IPX datagram as it goes on the wire: the header, then `data`.
bytes ipx_datagram(const ipx::header& head, const bytes& data);

// Answers the IPX datagrams that reach `address`:`socket`; each datagram's
// data goes to the answer function, and every datagram it gives goes back to
// the sender with an IPX header from this socket.
class datagram_responder {
 public:
  using answer_fn = std::function<std::vector<bytes>(const std::uint8_t* data, std::size_t size)>;
  // Gives whole datagrams as they go on the wire, sound IPX or not, given
  // the header of a sound answer (to the sender, from this socket).
  using wire_answer_fn =
      std::function<std::vector<bytes>(const ipx::header& reply, const std::uint8_t* data, std::size_t size)>;
  datagram_responder(const std::string& address, std::uint16_t socket, answer_fn answer);
  // Sends each datagram of an answer `spacing` after the one before.
  datagram_responder(const std::string& address, std::uint16_t socket, wire_answer_fn answer,
                     std::chrono::milliseconds spacing);
  ~datagram_responder();
  datagram_responder(const datagram_responder&) = delete;
  datagram_responder& operator=(const datagram_responder&) = delete;

  bool listening() const { return fd_.valid(); }
  // Datagrams received so far.
  int received() const { return received_; }

 private:
  void run();

  plat::unique_fd fd_;
  plat::unique_fd stop_;
  ipx::address self_;
  wire_answer_fn answer_;
  std::chrono::milliseconds spacing_;
  std::atomic<int> received_{0};
  std::thread thread_;
};

// A TALMIR service: every connection to `address`:`socket` has its query
// read, then after `hold` it is sent `answer` and closed.
class stream_responder {
 public:
  stream_responder(const std::string& address, std::uint16_t socket, bytes answer, std::chrono::milliseconds hold);
  ~stream_responder();
  stream_responder(const stream_responder&) = delete;
  stream_responder& operator=(const stream_responder&) = delete;

  bool listening() const { return fd_.valid(); }
  // The socket it listens on (host byte order): a free one when given 0.
  std::uint16_t socket() const;
  // The most connections open at once so far, and how many were answered.
  int peak() const { return peak_; }
  int answered() const { return answered_; }

 private:
  void run();
  void serve(int connection);

  plat::unique_fd fd_;
  plat::unique_fd stop_;
  bytes answer_;
  std::chrono::milliseconds hold_;
  std::atomic<int> open_{0};
  std::atomic<int> peak_{0};
  std::atomic<int> answered_{0};
  std::atomic<int> serving_{0};
  std::mutex connections_guard_;
  std::vector<int> connections_;  // guarded by connections_guard_
  std::thread thread_;
};

// A service advertised over SAP.
struct sap_service {
  std::uint16_t type;
  std::string name;
  std::string address;   // its node's IPv4 address
  std::uint16_t socket;  // host byte order
};

// Answers SAP general queries with the services of the queried type, seven
// to a response; no answer when there is none of that type.
datagram_responder::answer_fn sap_answers(std::vector<sap_service> services);

// A unit's answer to the unit query, its name terminated or running to the
// end.
bytes unit_answer(std::uint16_t tlm, std::uint16_t http, const std::string& name, bool terminated = true);

// A description answer whose text follows a and b counts of 16-bit words.
bytes description_answer(std::int8_t a, std::int8_t b_byte, const std::string& text, bool terminated = true);

// Calls `read` with each prefix of `message`, from none to all of it, each
// in a buffer of exactly its size, so that a read past the end is an error
// the sanitizers see.
void read_every_prefix(const bytes& message, const std::function<void(const BYTE* data, int length)>& read);

}  // namespace ipx_testing
