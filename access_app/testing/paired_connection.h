// For the gateway's tests and fuzz targets: a connection record whose two
// sides are socket pairs, the far ends held by the caller, on a throw-away
// machine (or the caller's own) with its sockets stack started and the test
// clock in force (a wait for data that is not there passes at once and is
// recorded).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "access_app/gateway_connection.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_machine.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace gateway_testing {

inline constexpr const char* LOCAL_ADDRESS = "10.0.0.5";
inline constexpr const char* UNIT_NAME = "KSV_000123";

// One far end of a side.
class far_end {
 public:
  void send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // Everything that has arrived so far.
  std::string received() const {
    std::string all;
    char block[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), block, sizeof block, MSG_DONTWAIT);
      if (n <= 0) return all;
      all.append(block, static_cast<std::size_t>(n));
    }
  }
  // Whether the near end has been closed (and everything before it read).
  bool sees_end() const {
    char byte = 0;
    return ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
  void adopt(int fd) { fd_.reset(fd); }
  void close() { fd_.reset(); }

 private:
  plat::unique_fd fd_;
};

class paired_connection {
 public:
  // `own_machine` false: on the machine QUILLON_ROOT already names.
  explicit paired_connection(bool own_machine = true) {
    if (own_machine) machine.emplace();
    started_ = plat::wsa_startup(plat::make_version(1, 1), nullptr) == 0;
    std::memset(&connection, 0, sizeof connection);
    connection.in_use = 1;
    connection.status = 1;
    std::strcpy(connection.local_address, LOCAL_ADDRESS);
    near_browser_ = make_pair(browser);
    connection.browser.socket = near_browser_.get();
    connection.browser.connected = 1;
    near_unit_ = make_pair(unit);
    connection.unit.socket = near_unit_.get();
    connection.unit.is_unit_side = 1;
    connection.unit.connected = 1;
    connection.unit.content_length = -1;
    std::strcpy(connection.unit.unit_name, UNIT_NAME);
  }
  ~paired_connection() { if (started_) plat::wsa_cleanup(); }
  paired_connection(const paired_connection&) = delete;
  paired_connection& operator=(const paired_connection&) = delete;

  std::optional<plat::testing::temp_machine> machine;
  plat::testing::manual_clock clock;
  GatewayConnection connection;
  far_end browser;
  far_end unit;

 private:
  // The near end, non-blocking as the gateway's sockets are.
  static plat::unique_fd make_pair(far_end& far) {
    int ends[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    plat::unique_fd near(ends[0]);
    ::fcntl(near.get(), F_SETFL, ::fcntl(near.get(), F_GETFL) | O_NONBLOCK);
    far.adopt(ends[1]);
    return near;
  }

  plat::unique_fd near_browser_;  // lent to the record as its browser side's socket
  plat::unique_fd near_unit_;     // lent to the record as its unit side's socket
  bool started_ = false;
};

}  // namespace gateway_testing
