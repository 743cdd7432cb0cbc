/*
 * Plays the answering side of IPX exchanges for tests over IPv4 sockets, with whole IPX datagrams
 * inside UDP and plain bytes over TCP. Each responder binds in its constructor and then answers
 * from its own thread, which waits on the socket and on an eventfd. The destructor signals that
 * eventfd and joins the thread before the members go. When binding fails, no thread starts and the
 * responder stays silent. The free functions build answer bytes and feed a reader the prefixes of
 * a message.
 */
#include "ipx/testing/fake_ipx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>


namespace ipx_testing {

namespace {

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // inet_addr() already gives network byte order, so only the port is swapped.
  a.sin_addr.s_addr = ::inet_addr(address.c_str());
  return a;
}

plat::unique_fd bound_socket(int type, const std::string& address, std::uint16_t port) {
  plat::unique_fd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  // Lets a later test bind the same address and port soon after an earlier one used them.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in self = ipv4(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.get(), 128) != 0)) {
    fd.reset();
  }
  return fd;
}

// Waits for `fd` or the stop signal; true when `fd` is readable.
bool wait_for(int fd, int stop) {
  // The wait has no time limit; the loop repeats a poll that failed, as one interrupted by a
  // signal does.
  pollfd entries[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  while (::poll(entries, 2, -1) < 0) {
  }
  // The stop signal wins when both are ready. Nothing here reads the eventfd, so once signalled it
  // makes every later wait return false too.
  return (entries[1].revents & POLLIN) == 0;
}

void signal_stop(int stop) {
  // An eventfd takes an eight-byte number and adds it to its counter, and a counter above zero
  // makes it readable.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop, &one, sizeof one);
}

void put16(bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

ipx::node_address node_of(const std::string& address) { return ipx::node_of_ipv4(::inet_addr(address.c_str())); }

plat::ipx_sockaddr ipx_address(const std::string& address, std::uint16_t socket) {
  plat::ipx_sockaddr a{};
  a.family = plat::WS_AF_IPX;
  std::memcpy(a.network, NETWORK.data(), 4);
  const ipx::node_address node = node_of(address);
  std::memcpy(a.node, node.data(), 6);
  a.socket = htons(socket);
  return a;
}

bytes ipx_datagram(const ipx::header& head, const bytes& data) {
  bytes datagram(ipx::HEADER_SIZE + data.size());
  // The buffer has room for header and data, and is then cut to the length encode() returns.
  datagram.resize(ipx::encode(head, data.data(), data.size(), datagram.data(), datagram.size()));
  return datagram;
}

// Adapts an answer function that knows only payloads: each payload it returns is wrapped in the
// reply header that run() prepares.
datagram_responder::datagram_responder(const std::string& address, std::uint16_t socket, answer_fn answer)
    : datagram_responder(
          address, socket,
          [answer = std::move(answer)](const ipx::header& reply, const std::uint8_t* data, std::size_t size) {
            std::vector<bytes> datagrams;
            for (const bytes& each : answer(data, size)) datagrams.push_back(ipx_datagram(reply, each));
            return datagrams;
          },
          std::chrono::milliseconds(0)) {}

datagram_responder::datagram_responder(const std::string& address, std::uint16_t socket, wire_answer_fn answer,
                                       std::chrono::milliseconds spacing)
    : fd_(bound_socket(SOCK_DGRAM, address, socket)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      answer_(std::move(answer)),
      spacing_(spacing) {
  self_.network = NETWORK;
  self_.node = node_of(address);
  self_.socket = socket;
  // Started last, because run() reads self_, which is filled in just above.
  if (fd_) thread_ = std::thread([this] { run(); });
}

datagram_responder::~datagram_responder() {
  // The signal has to come before the join, or the thread would wait in poll without end. The
  // thread looks for it only between queries, so answers under way are finished first.
  signal_stop(stop_.get());
  if (thread_.joinable()) thread_.join();
}

void datagram_responder::run() {
  while (wait_for(fd_.get(), stop_.get())) {
    std::uint8_t datagram[ipx::MAX_DATAGRAM];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t size =
        ::recvfrom(fd_.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    const auto packet = size > 0 ? ipx::decode(datagram, static_cast<std::size_t>(size)) : std::nullopt;
    // What does not decode as an IPX datagram is neither counted nor answered.
    if (!packet) continue;
    ++received_;
    ipx::header reply;
    // The IPX header answers the source named in the query's header, while the UDP packet goes
    // back to the address it came from.
    reply.destination = packet->head.source;
    reply.source = self_;
    bool first = true;
    for (const bytes& each : answer_(reply, packet->data, packet->size)) {
      // The spacing lies between answers, so the first leaves at once.
      if (!first) std::this_thread::sleep_for(spacing_);
      first = false;
      ::sendto(fd_.get(), each.data(), each.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_length);
    }
  }
}

stream_responder::stream_responder(const std::string& address, std::uint16_t socket, bytes answer,
                                   std::chrono::milliseconds hold)
    : fd_(bound_socket(SOCK_STREAM, address, socket)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      answer_(std::move(answer)),
      hold_(hold) {
  if (fd_) thread_ = std::thread([this] { run(); });
}

// Asks the socket itself, since after binding to port 0 only the system knows the port it chose.
std::uint16_t stream_responder::socket() const {
  sockaddr_in self{};
  socklen_t length = sizeof self;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&self), &length);
  return ntohs(self.sin_port);
}

// The order matters. Joining the accepting thread first means no connection can be added later;
// the shutdown then wakes the serving threads blocked in recv; and the wait for serving_ keeps the
// members alive until those detached threads have finished with them. A thread still in its hold_
// sleep is waited for as well.
stream_responder::~stream_responder() {
  signal_stop(stop_.get());
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(connections_guard_);
    for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
  }
  while (serving_ > 0) std::this_thread::yield();
}

void stream_responder::run() {
  while (wait_for(fd_.get(), stop_.get())) {
    const int connection = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Counted before the thread starts, so the destructor cannot find zero while a connection is
    // about to be served.
    ++serving_;
    {
      std::lock_guard lock(connections_guard_);
      connections_.push_back(connection);
    }
    std::thread([this, connection] { serve(connection); }).detach();
  }
}

void stream_responder::serve(int connection) {
  const int now_open = ++open_;
  int peak = peak_;
  // Raises the peak without a lock. A failed exchange reloads peak: with 3 open and a peak of 1,
  // another thread may set 2, and the loop tries again from 2; had it set 4, the loop would end.
  while (now_open > peak && !peak_.compare_exchange_weak(peak, now_open)) {
  }
  // The query may arrive in pieces, so reading goes on until all four bytes are there. If the
  // asker closes earlier, no answer is sent.
  std::uint8_t query[4];
  std::size_t got = 0;
  ssize_t n = 0;
  while (got < sizeof query && (n = ::recv(connection, query + got, sizeof query - got, 0)) > 0) got += n;
  if (got == sizeof query) {
    std::this_thread::sleep_for(hold_);
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a signal that
    // would end the test program. Only answers sent whole are counted.
    if (::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer_.size())) {
      ++answered_;
    }
  }
  // Open until the asker closes its end.
  std::uint8_t rest[64];
  while (::recv(connection, rest, sizeof rest, 0) > 0) {
  }
  --open_;
  {
    std::lock_guard lock(connections_guard_);
    // Taken off the list before the descriptor is closed, so the destructor cannot shut down a
    // number the system has already given to something else.
    connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
  }
  ::close(connection);
  // Must be the last use of a member, because the destructor may finish as soon as this reaches
  // zero.
  --serving_;
}

datagram_responder::answer_fn sap_answers(std::vector<sap_service> services) {
  return [services = std::move(services)](const std::uint8_t* data, std::size_t size) {
    std::vector<bytes> responses;
    // Only a general query gets an answer; other data yields an empty list.
    if (size != 4 || data[0] != 0 || data[1] != 1) return responses;
    const auto type = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    bytes response;
    for (const sap_service& service : services) {
      if (service.type != type) continue;
      // The response type is written with the first match, so a query that matches no service gets
      // no datagram at all.
      if (response.empty()) put16(response, 2);
      put16(response, service.type);
      bytes name(48, 0);
      // A name of 48 bytes or more fills the field and leaves no terminating zero.
      std::memcpy(name.data(), service.name.data(), std::min<std::size_t>(service.name.size(), 48));
      response.insert(response.end(), name.begin(), name.end());
      response.insert(response.end(), NETWORK.begin(), NETWORK.end());
      const ipx::node_address node = node_of(service.address);
      response.insert(response.end(), node.begin(), node.end());
      put16(response, service.socket);
      put16(response, 1);
      // Each entry is 2 + 48 + 4 + 6 + 2 + 2 = 64 bytes, so seven fill a response of 450. With
      // eight matches a second response of 66 bytes follows. The clear() makes the moved-from
      // vector surely empty, which the header check above relies on.
      if (response.size() == 2 + 7 * 64) responses.push_back(std::move(response)), response.clear();
    }
    if (!response.empty()) responses.push_back(std::move(response));
    return responses;
  };
}

bytes unit_answer(std::uint16_t tlm, std::uint16_t http, const std::string& name, bool terminated) {
  static constexpr std::uint8_t MARK[] = {0xFF, 0xFF, 0xC1, 0x00, 0, 0, 0, 0, 0, 0};
  // The mark takes 10 bytes and the two numbers 4, so the name starts at byte 14.
  bytes answer(std::begin(MARK), std::end(MARK));
  put16(answer, tlm);
  put16(answer, http);
  answer.insert(answer.end(), name.begin(), name.end());
  if (terminated) answer.push_back(0);
  return answer;
}

bytes description_answer(std::int8_t a, std::int8_t b_byte, const std::string& text, bool terminated) {
  bytes answer(28, 0x20);
  answer[26] = static_cast<std::uint8_t>(a);
  answer[27] = static_cast<std::uint8_t>(b_byte);
  // The second count is stored less 2 * a and worked out again here in eight bits. With a = 1 and
  // b_byte = 2, b is 4 and the text starts at 28 + 2 + 8 = 38. The sum must not fall below zero,
  // as the cast would make a huge size of it.
  const int b = static_cast<std::int8_t>(b_byte + 2 * a);
  answer.resize(static_cast<std::size_t>(28 + 2 * a + 2 * b), 0x20);
  answer.insert(answer.end(), text.begin(), text.end());
  if (terminated) answer.push_back(0);
  return answer;
}

void read_every_prefix(const bytes& message, const std::function<void(const BYTE* data, int length)>& read) {
  for (std::size_t size = 0; size <= message.size(); ++size) {
    // A block of exactly the prefix's size puts any read past its end outside the allocation. The
    // empty prefix still gets one byte, but is passed with length 0.
    const auto copy = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
    if (size > 0) std::memcpy(copy.get(), message.data(), size);
    read(copy.get(), static_cast<int>(size));
  }
}

}  // namespace ipx_testing
