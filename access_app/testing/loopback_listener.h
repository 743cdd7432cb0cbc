// For the gateway's tests: a TCP listener of the test's own at a free port of
// one of its loopback addresses, where a unit's SPX service would be (the
// machine carries SPX over TCP). It accepts nothing by itself: the test
// takes the connections that have come when it looks.
//
// Used by one thread at a time; the socket closes with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/unique_descriptor.h"

namespace gateway_testing {

class loopback_listener {
 public:
  // Listens on `address`; throws std::runtime_error when it cannot.
  explicit loopback_listener(const std::string& address)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = ::inet_addr(address.c_str());
    socklen_t length = sizeof self;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::listen(fd_.get(), BACKLOG) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&self), &length) != 0) {
      throw std::runtime_error("cannot listen on " + address);
    }
    port_ = ntohs(self.sin_port);
  }

  // The port it listens on (host byte order).
  std::uint16_t port() const { return port_; }

  // Accepts a connection that has already come; an empty owner when none
  // has.
  plat::unique_fd take_waiting() const {
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return plat::unique_fd();
    return plat::unique_fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  // Accepts the next connection, waiting for it as long as it takes.
  plat::unique_fd take_next() const { return plat::unique_fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  // More than the gateway's connection slots, so that every one of them
  // reaches a stalled unit.
  static constexpr int BACKLOG = 16;

  plat::unique_fd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace gateway_testing
