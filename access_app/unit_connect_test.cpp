// The SPX connect to a unit chosen by name, against TCP listeners on the
// test's own loopback address (the machine carries SPX over TCP).
#include "access_app/unit_connect.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "discovery/ipx_sockets.h"
#include "discovery/sap_servers.h"
#include "netware/testing/fake_ipx.h"
#include "platform/drives.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

// A TCP listener on `address` at a free port.
struct listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit listener(const std::string& address) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ::inet_addr(address.c_str());
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      ADD_FAILURE() << "cannot listen on " << address;
    }
    port = ntohs(a.sin_port);
  }
  ~listener() { ::close(fd); }
  // Takes a connection that is already waiting; false when none is.
  bool has_connection() const {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    ::close(::accept(fd, nullptr, nullptr));
    return true;
  }
};

TEST(ConnectToUnit, TakesTheFirstUnitWhoseNameAgreesOverTheShorterName) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  const std::string here = ipx_testing::own_loopback_address();
  const listener units[] = {listener(here), listener(here), listener(here)};
  const char* names[] = {"KSV_000123", "KSV_000999", "Lab"};
  for (int i = 0; i < 3; ++i) {
    std::memset(&sap_servers[i], 0, sizeof sap_servers[i]);
    std::strcpy(sap_servers[i].name, names[i]);
    sap_servers[i].address = ipx_testing::ipx_address(here, units[i].port);
  }
  sap_server_count = 3;

  const struct {
    const char* unit_name;
    int unit;  // -1: none
  } cases[] = {
      {"KSV_000123", 0}, {"ksv", 0}, {"", 0}, {"LAB", 2}, {"KSV_000999XYZ", 1}, {"KSV_0009", 1}, {"Nope", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("unit name \"") + c.unit_name + "\"");
    ConnectionSide side{};
    side.is_unit_side = 1;
    std::strcpy(side.unit_name, c.unit_name);
    side.socket = plat::ws_socket(plat::WS_AF_IPX, SOCK_STREAM, plat::NSPROTO_SPX);
    ASSERT_NE(side.socket, plat::INVALID_SOCKET);
    ASSERT_EQ(bind_any_ipx(side.socket), 0);
    EXPECT_EQ(connect_to_unit(side), c.unit < 0 ? 1 : 0);
    EXPECT_EQ(side.connected, c.unit < 0 ? 0 : 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i].has_connection(), i == c.unit) << "unit " << names[i];
    if (c.unit >= 0) {
      const std::string bytes = plat::testing::read_whole_file(plat::host_path(unit_address_file()));
      ASSERT_EQ(bytes.size(), 14u);
      EXPECT_EQ(std::memcmp(bytes.data(), &sap_servers[c.unit].address, 14), 0);
    }
    plat::ws_closesocket(side.socket);
  }
  EXPECT_EQ(unit_address_file(), "C:\\Windows\\address");
  sap_server_count = 0;
  plat::wsa_cleanup();
}

}  // namespace
