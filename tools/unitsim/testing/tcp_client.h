// For the tests that talk to unitsim over TCP: a client socket whose
// every blocking call ends in bounded time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tools/unitsim/testing/unitsim_child.h"

namespace unitsim::testing {

// A client socket; connect() returns 0 or the errno.
class tcp_client {
 public:
  ~tcp_client() { close(); }

  // For the next connect().
  void set_send_buffer(int bytes) { send_buffer_ = bytes; }

  int connect(const std::string& address, int port) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return errno;
    if (send_buffer_ > 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &send_buffer_, sizeof send_buffer_);
    // Every blocking call of a test ends in bounded time.
    const timeval limit{static_cast<time_t>(std::chrono::seconds(patience).count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
      const int error = errno;
      close();
      return error;
    }
    return 0;
  }

  // Sends in pieces of `chunk` bytes; 0 or the errno of the failed send.
  int send(std::string_view data, std::size_t chunk = 64 * 1024) {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd_, data.data(), std::min(chunk, data.size()), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return 0;
  }

  // Sends what the socket takes now, without waiting; returns the bytes
  // sent.
  std::size_t send_some(std::string_view data) {
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
  }

  // Sends without blocking for `how_long`, as much as the peer takes;
  // returns the bytes sent.
  std::size_t send_for(std::string_view data, steady::duration how_long) {
    std::size_t total = 0;
    const auto deadline = steady::now() + how_long;
    while (total < data.size() && steady::now() < deadline) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 10);
      total += send_some(data.substr(total));
    }
    return total;
  }

  // Waits for the peer to end the connection: 0 for an orderly close, else
  // the errno.
  int wait_for_end() {
    char byte;
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    return got == 0 ? 0 : got < 0 ? errno : -1;
  }

  // Everything until the peer ends the connection; nothing on an error
  // (kept in error()).
  std::optional<std::string> receive_all() {
    std::string all;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0) return all;
      if (got < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return std::nullopt;
      }
      all.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int error() const { return error_; }

  // Ends the sending side; the connection stays for reading.
  void shutdown_sending() { ::shutdown(fd_, SHUT_WR); }

  // Ends the connection with RST.
  void abort() {
    const linger abort_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    close();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int send_buffer_ = 0;
  int error_ = 0;
};

}  // namespace unitsim::testing
