// For the tests that talk to unitsim over UDP: a socket of the test, and
// waiting for datagrams with a limit.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/unitsim/testing/unitsim_child.h"

namespace unitsim::testing {

using bytes = std::vector<std::uint8_t>;

struct datagram {
  bytes data;
  std::string from;  // ADDR:PORT
};

// A UDP socket of the test, on 127.0.0.1 unless told another address.
class udp_client {
 public:
  explicit udp_client(const std::string& address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local = address_of(address, 0);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  ~udp_client() { ::close(fd_); }
  udp_client(const udp_client&) = delete;
  udp_client& operator=(const udp_client&) = delete;

  static sockaddr_in address_of(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
  }

  // Only datagrams from there are received then, and a port nobody has
  // shows as ECONNREFUSED.
  void connect(const std::string& address, int port) {
    const sockaddr_in where = address_of(address, port);
    ASSERT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  }

  void send(const std::string& address, int port, const bytes& data) {
    const sockaddr_in where = address_of(address, port);
    ASSERT_EQ(::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&where), sizeof where),
              static_cast<ssize_t>(data.size()))
        << std::strerror(errno);
  }

  // The next datagram within `limit`; nothing after that, or on an error
  // (kept in error()).
  std::optional<datagram> receive(steady::duration limit = patience) {
    const auto deadline = steady::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
      if (left < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
      bytes buffer(65536);
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        error_ = errno;
        return std::nullopt;
      }
      buffer.resize(static_cast<std::size_t>(got));
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      return datagram{buffer, std::string(text) + ":" + std::to_string(ntohs(from.sin_port))};
    }
  }

  // The `expected` datagrams, each waited for as long as a test waits, and
  // any more that follow within `quiet` of the last: extras show, however
  // slowly the expected ones came.
  std::vector<datagram> receive_all(std::size_t expected, steady::duration quiet = 300ms) {
    std::vector<datagram> all;
    while (auto d = receive(all.size() < expected ? patience : quiet)) all.push_back(std::move(*d));
    return all;
  }

  int error() const { return error_; }

  // The port the socket was given.
  std::uint16_t local_port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
  }

  bool set_receive_buffer(int size) {
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace unitsim::testing
