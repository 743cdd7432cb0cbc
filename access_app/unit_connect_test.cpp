// The SPX connect to a unit chosen by name, against TCP listeners on the
// test's own loopback address (the machine carries SPX over TCP).
#include "access_app/unit_connect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access_app/testing/loopback_listener.h"
#include "discovery/sap_servers.h"
#include "ipx/ipx_sockets.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/drives.h"
#include "platform/testing/loopback.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using gateway_testing::loopback_listener;

TEST(ConnectToUnit, TakesTheFirstUnitWhoseNameAgreesOverTheShorterName) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  const std::string here = plat::testing::own_loopback_address();
  const loopback_listener units[] = {loopback_listener(here), loopback_listener(here), loopback_listener(here)};
  const char* names[] = {"KSV_000123", "KSV_000999", "Lab"};
  for (int i = 0; i < 3; ++i) {
    std::memset(&sap_servers[i], 0, sizeof sap_servers[i]);
    std::strcpy(sap_servers[i].name, names[i]);
    sap_servers[i].address = ipx_testing::ipx_address(here, units[i].port());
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
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i].take_waiting().valid(), i == c.unit) << "unit " << names[i];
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
