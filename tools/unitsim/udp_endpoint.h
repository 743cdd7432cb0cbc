// One UDP port on every address of the host (0.0.0.0), for the services
// that many units answer at once: each datagram is handed over with the
// address it was sent to, and each answer leaves from the address of the
// unit that gives it.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/port_context.h"

namespace unitsim {

struct datagram_origin {
  sockaddr_in sender{};           // where answers go
  std::uint32_t destination = 0;  // the address it was sent to: a broadcast address for broadcasts
  std::uint32_t local = 0;        // the host's address that the kernel would answer from
};

class udp_endpoint {
 public:
  using receiver = std::function<void(const std::uint8_t* data, std::size_t size, const datagram_origin& origin)>;

  udp_endpoint(port_context& context, std::uint16_t port);
  ~udp_endpoint();
  udp_endpoint(const udp_endpoint&) = delete;
  udp_endpoint& operator=(const udp_endpoint&) = delete;

  // Takes the port on 0.0.0.0. Throws bind_error, or std::system_error.
  void bind();
  // Hands every datagram that arrives to `on_datagram`.
  void start(receiver on_datagram);

  // Sends `data` from `source`, one of the host's addresses (host byte
  // order), to `to`. While the socket cannot take more, datagrams wait
  // their turn, in order.
  void send(std::uint32_t source, const sockaddr_in& to, std::vector<std::uint8_t> data);

  std::uint16_t port() const { return port_; }

 private:
  struct outgoing {
    std::uint32_t source;
    sockaddr_in to;
    std::vector<std::uint8_t> data;
  };
  enum class send_result {
    sent,
    socket_full,  // poll tells when there is room
    device_busy,  // ENOBUFS, which poll does not tell: try again soon
    failed,       // not to be sent: dropped
  };

  void on_events(short revents);
  void receive_all();
  send_result send_now(const outgoing& datagram);
  void flush();
  void wait_for_room(send_result why);

  port_context& context_;
  std::uint16_t port_;
  plat::unique_fd socket_;
  receiver on_datagram_;
  std::vector<std::uint8_t> buffer_;
  std::deque<outgoing> queue_;
  event_loop::timer_id retry_timer_ = 0;
  bool dropping_ = false;  // the queue is full; told once until it drains
};

}  // namespace unitsim
