/*
 * Sets up both ends of an exchange through the gateway: a unit behind it, the gateway on its own
 * thread, and a plain HTTP client in front. Both kinds of unit write themselves into entry 0 of
 * the process-wide sap_servers and set the count back to 0 when they go, so only one can be in use
 * at a time. The gateway reports its port through gateway_port, from which base() builds the URL.
 * browser_request turns such a URL into request text, http_exchange sends it, and body_of takes
 * the page out of the reply.
 */
#include "access_app/testing/gateway_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "access_app/gateway_listener.h"
#include "discovery/sap_servers.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/testing/machine_setting.h"

namespace gateway_testing {

namespace fs = std::filesystem;
using unitsim::testing::wait_until;

simulated_unit::simulated_unit(const plat::testing::temp_machine& machine, const std::string& address,
                               const std::string& name, bool tcp_pages) {
  const std::string folder = machine.scratch();
  const std::string units_file = folder + "/units";
  const std::string ready_file = folder + "/ready";
  std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<int> ports(2000, 5999);
  // Any port of a block may be in use already, so a simulator that exits early gets another block,
  // up to 30 times.
  for (int attempt = 0; attempt < 30 && !ready_; ++attempt) {
    // Each draw gives a block of its own, from 20000 to 59990. A draw of 2345 gives 23450, with
    // the pages at 23456 over SPX and at 23457 over TCP.
    const int first = ports(generator) * 10;
    const auto http_socket = static_cast<std::uint16_t>(first + 6);
    http_port_ = tcp_pages ? static_cast<std::uint16_t>(first + 7) : 0;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the child reads it.
    std::ofstream(units_file) << "unit address=" << address << " protocols=" << (tcp_pages ? "ip,ipx" : "ipx")
                              << " name=" << name << " base=" << first + 10 << " tlm-socket=" << first + 5
                              << " http-socket=" << http_socket
                              << (tcp_pages ? " http-port=" + std::to_string(http_port_) : std::string()) << "\n";
    // A ready file left over from an earlier attempt would end the wait below at once.
    fs::remove(ready_file);
    sim_.spawn({"--quiet", "--jobs", folder + "/jobs", "--ready-file", ready_file, "--units-file", units_file,
                "--ipx-broadcast", address, "--ipx-query-port", std::to_string(first), "--sap-port",
                std::to_string(first + 1), "--ncp-port", std::to_string(first + 2), "--snmp-port",
                std::to_string(first + 3), "--wake-port", std::to_string(first + 4), "--rip-port",
                std::to_string(first + 8)});
    // Ends the wait on an early exit too, so a failed start does not use up the whole time. When
    // neither happens in time, ready() stays false and nothing is listed.
    if (!wait_until([&] { return fs::exists(ready_file) || sim_.exited().has_value(); })) return;
    ready_ = fs::exists(ready_file);
    if (ready_) {
      std::memset(&sap_servers[0], 0, sizeof sap_servers[0]);
      std::snprintf(sap_servers[0].name, sizeof sap_servers[0].name, "%s", name.c_str());
      sap_servers[0].address = ipx_testing::ipx_address(address, http_socket);
      // Set last, once the entry it makes visible is complete.
      sap_server_count = 1;
    }
  }
}

simulated_unit::~simulated_unit() {
  // Off the list first, so that the unit is no longer listed when its process ends.
  sap_server_count = 0;
  sim_.terminate();
}

// The listener comes first because the entry needs its port. When it cannot listen, its exception
// leaves sap_servers as it was.
stalled_unit::stalled_unit(const std::string& address, const std::string& name) : listener_(address) {
  std::memset(&sap_servers[0], 0, sizeof sap_servers[0]);
  std::snprintf(sap_servers[0].name, sizeof sap_servers[0].name, "%s", name.c_str());
  sap_servers[0].address = ipx_testing::ipx_address(address, listener_.port());
  sap_server_count = 1;
}

stalled_unit::~stalled_unit() {
  let_go();
  sap_server_count = 0;
}

int stalled_unit::take() {
  for (plat::unique_fd connection = listener_.take_waiting(); connection; connection = listener_.take_waiting()) {
    held_.push_back(std::move(connection));
  }
  // The total held, including connections from earlier calls, and not just the new ones.
  return static_cast<int>(held_.size());
}

// Destroying the owners closes the sockets. Connections that take() has not fetched yet stay in
// the listener's queue.
void stalled_unit::let_go() { held_.clear(); }

running_gateway::running_gateway(const std::string& address) : address_(address) {
  plat::testing::set_machine_setting("Host Name", address);
  if (plat::wsa_startup(plat::make_version(1, 1), nullptr) != 0) throw std::runtime_error("no sockets stack");
  // Port 0 lets the system choose a free one, and also serves as the sign that the listener has
  // not bound yet.
  gateway_port.store(0);
  thread_ = std::thread([] { run_gateway(); });
  // The listener stores the port it was given once it has bound it.
  wait_until([] { return gateway_port.load() != 0; });
  port_ = gateway_port.load();
}

running_gateway::~running_gateway() {
  // The order matters: the listener thread ends first, then the connection threads are waited for,
  // and only then do the port and the sockets stack they use change.
  stop_gateway();
  thread_.join();
  wait_until([] { return running_gateway_threads() == 0; });
  gateway_port.store(GATEWAY_PORT);
  plat::wsa_cleanup();
}

std::string running_gateway::base() const { return "http://" + address_ + ":" + std::to_string(port_) + "/"; }

plat::unique_fd connect_to(const std::string& address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = ::inet_addr(address.c_str());
  plat::unique_fd s;
  wait_until([&] {
    // A new socket for each attempt, as one whose connect has failed cannot be relied on for
    // another; reset closes the one before.
    s.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    // Leaves an empty owner behind, which is what the caller gets when no attempt succeeds.
    s.reset();
    return false;
  });
  return s;
}

std::string http_exchange(const std::string& address, int port, const std::string& request) {
  const plat::unique_fd s = connect_to(address, port);
  std::string response;
  const int fd = s.get();
  if (s && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char block[4096];
    // Reads until the server closes (0) or the connection fails (-1), so the server must close
    // after its reply. What came before a failure is kept.
    for (ssize_t got = ::recv(fd, block, sizeof block, 0); got > 0; got = ::recv(fd, block, sizeof block, 0)) {
      response.append(block, static_cast<std::size_t>(got));
    }
  }
  return response;
}

std::string browser_request(const std::string& method, const std::string& url, const std::string& body) {
  const std::string rest = url.substr(url.find("://") + 3);
  const std::string host = rest.substr(0, rest.find('/'));
  const std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\nAccept-Language: en\r\n"
                        "Connection: keep-alive\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n";
  }
  return request + "\r\n" + body;
}

std::string body_of(const std::string& response) {
  // Cuts at the first empty line, so later ones stay part of the body. A response without one
  // gives an empty string.
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace gateway_testing
