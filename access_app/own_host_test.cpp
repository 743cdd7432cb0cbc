// Who the gateway answers: peers of this host and requests that name it.
#include "access_app/own_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/testing/machine_setting.h"
#include "platform/testing/temp_machine.h"
#include "platform/winsock.h"

namespace {

// The result is in network byte order, as is_own_address takes it. EXPECT is used because a fatal
// assertion needs a function that returns void.
std::uint32_t address_of(const char* dotted) {
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, dotted, &parsed), 1) << dotted;
  return parsed.s_addr;
}

const std::vector<std::uint32_t> INTERFACES = {address_of("10.231.1.10"), address_of("172.16.5.5")};

TEST(OwnAddress, LoopbackAndTheInterfacesAddressesOnly) {
  const struct {
    const char* address;
    bool own;
  } cases[] = {
      {"127.0.0.1", true},      {"127.45.6.7", true},       {"127.255.255.255", true},
      {"10.231.1.10", true},    {"172.16.5.5", true},       {"10.231.1.2", false},
      {"128.0.0.1", false},     {"126.255.255.255", false}, {"0.0.0.0", false},
      {"255.255.255.255", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_address(address_of(c.address), INTERFACES), c.own) << c.address;
  }
}

// The interface list is read from the platform layer, so the expected addresses are taken from
// that list and not written out here.
TEST(OwnAddress, APeerIsJudgedByThisHostsInterfacesAsTheyAre) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  std::vector<std::uint32_t> interfaces;
  ASSERT_TRUE(plat::ws_interface_addresses(&interfaces));
  for (const std::uint32_t address : interfaces) {
    EXPECT_TRUE(is_own_peer(address)) << "an address of the host's own interfaces";
  }
  EXPECT_TRUE(is_own_peer(address_of("127.0.0.1")));
  EXPECT_TRUE(is_own_peer(address_of("127.9.8.7"))) << "all of the loopback network";
  // Documentation addresses (TEST-NET-1): a host of the LAN, never this one.
  for (const char* foreign : {"192.0.2.1", "192.0.2.77"}) {
    // An address that this machine does hold would rightly be accepted, so it is passed over.
    if (std::find(interfaces.begin(), interfaces.end(), address_of(foreign)) != interfaces.end()) continue;
    EXPECT_FALSE(is_own_peer(address_of(foreign))) << foreign;
  }
  plat::wsa_cleanup();
  // Even loopback is refused now, because is_own_peer reads the interface list before it looks at
  // the address.
  EXPECT_FALSE(is_own_peer(address_of("127.0.0.1"))) << "no interfaces without the sockets stack";
}

TEST(OwnNames, AHostHeaderNamesThisHostByNameAddressOrLocalhost) {
  const own_names names{"Quillon-WS", "10.0.0.5", INTERFACES};
  const struct {
    const char* host;
    bool named;
  } cases[] = {
      {"10.0.0.5", true},           // the gateway's local address, in its links
      {"10.0.0.5:34", true},        // with the gateway's port
      {"10.0.0.5:8034", true},      // or another, as a forwarded port gives it
      {"localhost", true},          {"LocalHost:34", true},
      {"quillon-ws", true},         // the host's name, in any case
      {"QUILLON-WS:34", true},      {"127.0.0.1:34", true},
      {"127.0.1.1", true},          // the loopback network
      {"172.16.5.5", true},         // an interface's address
      {"10.231.1.10:34", true},     {"printer.example", false},
      {"printer.example:34", false},  // a page of another site (DNS rebinding)
      {"quillon-ws.example", false},  {"localhost.example:34", false},
      {"10.0.0.6", false},          {"10.231.1.2:34", false},
      {"quillon-w", false},         {"", false},
      {":34", false},               {"localhost:", false},
      {"localhost:http", false},    {"localhost:123456", false},
      {"10.0.0.5:34:34", false},    {"[::1]:34", false},
      {"0x0a000005", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_this_host(c.host, names), c.named) << '"' << c.host << '"';
  }
}

// False has two meanings in this table: the line names this host, or it is no Host line at all.
// "Hostile:" belongs to the second kind, as it differs from "host:" at the fifth character. An
// empty value names nobody and so counts as foreign.
TEST(OwnNames, HostLinesAreJudgedByTheMachinesNameAndAddresses) {
  plat::testing::temp_machine machine;
  plat::testing::set_machine_setting("Host Name", "quillon-test");
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  const struct {
    const char* line;
    bool foreign;
  } cases[] = {
      {"Host: quillon-test\r\n", false},
      {"host:QUILLON-TEST:34\r\n", false},
      {"HOST: \t10.0.0.5:34 \r\n", false},  // the local address
      {"Host: localhost\n", false},
      {"Host: 127.0.0.1:34\r\n", false},
      {"Host: printer.example\r\n", true},
      {"Host: 10.0.0.6\r\n", true},
      {"Host:\r\n", true},
      {"Hostile: printer.example\r\n", false},  // not a Host line
      {"Referer: http://printer.example/\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_foreign_host_line(c.line, "10.0.0.5"), c.foreign) << c.line;
  }
  plat::wsa_cleanup();
}

}  // namespace
