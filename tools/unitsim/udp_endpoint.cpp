/*
 * Receives through recvmsg and answers through sendmsg with packet info on each datagram, which
 * tells the address a request reached and sets the one an answer leaves from. The owner calls
 * bind(), then start(), then send() as answers come up. send() tries at once while the queue is
 * empty; else the datagram joins the queue, and flush() empties that when poll reports room or the
 * retry timer runs out. Events, timer and sends share the queue without a lock, so all belong on
 * the loop's thread.
 */
#include "tools/unitsim/udp_endpoint.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "tools/unitsim/bind_error.h"
#include "tools/unitsim/pktinfo_message.h"

namespace unitsim {

namespace {

constexpr std::size_t max_datagram = 65536;
// Ends a turn even under a steady flood, so that the loop's other handlers get theirs; what stays
// unread leaves the socket readable, and poll reports it again.
constexpr int datagrams_per_turn = 256;
// Room for the answers of many hundred units at once; the kernel may give
// less.
constexpr int socket_buffer = 4 << 20;
// Beyond this many waiting answers the network is not taking any: drop.
constexpr std::size_t max_queue = 1 << 16;
// After ENOBUFS (a full device queue, which poll does not show).
constexpr auto retry_delay = std::chrono::milliseconds(5);

std::string describe(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

udp_endpoint::udp_endpoint(port_context& context, std::uint16_t port)
    : context_(context), port_(port), buffer_(max_datagram) {}

udp_endpoint::~udp_endpoint() {
  // The timer and the watch both hold this, so they must go before the members do.
  if (retry_timer_ != 0) context_.loop.cancel(retry_timer_);
  if (socket_.valid()) context_.loop.unwatch(socket_.get());
}

void udp_endpoint::bind() {
  const std::string where = "udp 0.0.0.0:" + std::to_string(port_);
  socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_.valid()) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  // Without this option the kernel adds no packet info, and receive_all() would skip what it
  // reads.
  if (::setsockopt(socket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
    throw std::system_error(errno, std::generic_category(), "IP_PKTINFO " + where);
  }
  // Best effort: the kernel caps both at its limits.
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &socket_buffer, sizeof socket_buffer);
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDBUF, &socket_buffer, sizeof socket_buffer);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port_);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw bind_error(errno, std::generic_category(), "bind " + where);
  }
}

void udp_endpoint::start(receiver on_datagram) {
  on_datagram_ = std::move(on_datagram);
  context_.loop.watch(socket_.get(), POLLIN, [this](short revents) { on_events(revents); });
}

void udp_endpoint::on_events(short revents) {
  if (revents & POLLERR) {
    // A pending error would keep poll waking us; reading it clears it.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size);
  }
  if (revents & POLLOUT) flush();
  if (revents & POLLIN) receive_all();
}

void udp_endpoint::receive_all() {
  for (int turn = 0; turn < datagrams_per_turn; ++turn) {
    datagram_origin origin;
    pktinfo_message message(origin.sender, buffer_.data(), buffer_.size());
    const ssize_t got = ::recvmsg(socket_.get(), &message.header(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        context_.log("udp port " + std::to_string(port_) + ": " + std::strerror(errno));
      }
      return;
    }
    // Nothing this port answers is that large; a cut datagram is no request.
    if (message.header().msg_flags & MSG_TRUNC) continue;
    const std::optional<in_pktinfo> info = message.received();
    if (!info || origin.sender.sin_family != AF_INET) continue;
    origin.destination = ntohl(info->ipi_addr.s_addr);
    origin.local = ntohl(info->ipi_spec_dst.s_addr);
    on_datagram_(buffer_.data(), static_cast<std::size_t>(got), origin);
  }
}

void udp_endpoint::send(std::uint32_t source, const sockaddr_in& to, std::vector<std::uint8_t> data) {
  outgoing datagram{source, to, std::move(data)};
  send_result result = send_result::socket_full;
  // Sending directly past waiting datagrams would break their order.
  if (queue_.empty()) {
    result = send_now(datagram);
    if (result == send_result::sent || result == send_result::failed) return;
  }
  if (queue_.size() >= max_queue) {
    if (!dropping_) context_.log("udp port " + std::to_string(port_) + ": answers are not leaving; dropping some");
    dropping_ = true;
    return;
  }
  queue_.push_back(std::move(datagram));
  // With more than one entry the wait is already set up. With exactly one the queue was empty
  // before, so result comes from send_now() and tells what to wait for.
  if (queue_.size() == 1) wait_for_room(result);
}

udp_endpoint::send_result udp_endpoint::send_now(const outgoing& datagram) {
  sockaddr_in to = datagram.to;
  // The message header's pointers are not const, though sendmsg() only reads the data.
  pktinfo_message message(to, const_cast<std::uint8_t*>(datagram.data.data()), datagram.data.size());
  // The source address: the unit's own, whatever address the request
  // came to.
  message.send_from(in_addr{htonl(datagram.source)});

  while (true) {
    if (::sendmsg(socket_.get(), &message.header(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return send_result::sent;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return send_result::socket_full;
    if (errno == ENOBUFS) return send_result::device_busy;
    in_addr from{htonl(datagram.source)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from, text, sizeof text);
    context_.log("udp port " + std::to_string(port_) + ": answer from " + text + " to " + describe(datagram.to) +
                 ": " + std::strerror(errno));
    return send_result::failed;
  }
}

void udp_endpoint::flush() {
  while (!queue_.empty()) {
    const send_result result = send_now(queue_.front());
    if (result == send_result::socket_full || result == send_result::device_busy) {
      wait_for_room(result);
      return;
    }
    // Reached for sent and failed alike: a datagram that cannot go must not hold up the rest.
    queue_.pop_front();
  }
  dropping_ = false;
  // POLLOUT goes off again; a socket with room would otherwise wake the loop without end.
  context_.loop.change(socket_.get(), POLLIN);
}

void udp_endpoint::wait_for_room(send_result why) {
  if (why == send_result::socket_full) {
    context_.loop.change(socket_.get(), POLLIN | POLLOUT);
  } else if (retry_timer_ == 0) {
    // POLLOUT is off during the delay, because the socket itself may have room and poll would then
    // return at once.
    context_.loop.change(socket_.get(), POLLIN);
    retry_timer_ = context_.loop.after(retry_delay, [this] {
      // Cleared first, so that flush() can set a new timer if the device is still busy.
      retry_timer_ = 0;
      flush();
    });
  }
}

}  // namespace unitsim
