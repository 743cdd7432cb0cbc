// For the gateway's end-to-end tests and benchmark: a simulated unit (unitsim
// as a child process) on the test's own loopback address, the gateway
// serving on a free port of this process, and a plain HTTP client.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "access_app/testing/loopback_listener.h"
#include "platform/testing/temp_machine.h"
#include "platform/unique_descriptor.h"
#include "tools/unitsim/testing/unitsim_child.h"

namespace gateway_testing {

// unitsim playing one unit named `name` at `address` that serves its web
// pages over SPX, and over TCP too when `tcp_pages`; entered into
// sap_servers as the IPX search would find it.
class simulated_unit {
 public:
  simulated_unit(const plat::testing::temp_machine& machine, const std::string& address, const std::string& name,
                 bool tcp_pages = false);
  ~simulated_unit();
  simulated_unit(const simulated_unit&) = delete;
  simulated_unit& operator=(const simulated_unit&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t http_port() const { return http_port_; }  // TCP pages; 0 without

 private:
  unitsim::testing::unitsim_process sim_;
  bool ready_ = false;
  std::uint16_t http_port_ = 0;
};

// A unit named `name` at `address` that takes SPX connections and answers
// nothing until it lets them go; entered into sap_servers.
class stalled_unit {
 public:
  stalled_unit(const std::string& address, const std::string& name);
  ~stalled_unit();
  stalled_unit(const stalled_unit&) = delete;
  stalled_unit& operator=(const stalled_unit&) = delete;

  // Takes the connections that have come; how many it holds.
  int take();
  // Closes the connections it holds.
  void let_go();

 private:
  loopback_listener listener_;
  std::vector<plat::unique_fd> held_;
};

// The gateway on a free port, run on a thread of its own from construction
// to destruction, on a machine whose name is `address` (so the links it
// writes lead to `address`).
class running_gateway {
 public:
  explicit running_gateway(const std::string& address);
  ~running_gateway();
  running_gateway(const running_gateway&) = delete;
  running_gateway& operator=(const running_gateway&) = delete;

  int port() const { return port_; }
  // "http://ADDRESS:PORT/"
  std::string base() const;

 private:
  std::string address_;
  int port_ = 0;
  std::thread thread_;
};

// A connection to `address`:`port`, tried until the listener takes it (it
// may be between its bind and its listen, or reopening); none when it never
// does.
plat::unique_fd connect_to(const std::string& address, int port);

// Sends `request` to `address`:`port` and returns everything the server
// sends until it closes ("" when it closes or resets without a reply).
std::string http_exchange(const std::string& address, int port, const std::string& request);

// A request line and headers as a browser sends them, for `url` (a whole
// http:// URL); the empty line ends it, `body` follows.
std::string browser_request(const std::string& method, const std::string& url, const std::string& body = "");

// The body of a response (after the empty line).
std::string body_of(const std::string& response);

}  // namespace gateway_testing
