// Who the gateway answers: peers of this host.
#include "access_app/own_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/testing/temp_machine.h"
#include "platform/winsock.h"

namespace {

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
    if (std::find(interfaces.begin(), interfaces.end(), address_of(foreign)) != interfaces.end()) continue;
    EXPECT_FALSE(is_own_peer(address_of(foreign))) << foreign;
  }
  plat::wsa_cleanup();
  EXPECT_FALSE(is_own_peer(address_of("127.0.0.1"))) << "no interfaces without the sockets stack";
}

}  // namespace
