#include "tools/unitsim/broadcast_scope.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace unitsim {
namespace {

std::uint32_t ip(const char* text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) throw std::invalid_argument(text);
  return ntohl(a.s_addr);
}

using indexes = std::optional<std::vector<std::size_t>>;

TEST(BroadcastScope, ABroadcastReachesTheUnitsOfItsNetwork) {
  // Units of two segments on one host, and one that no network holds.
  const std::vector<std::uint32_t> units = {ip("10.231.1.100"), ip("10.231.1.101"), ip("10.231.2.100"),
                                            ip("192.168.7.7")};
  const std::vector<host_network> networks = {{ip("10.231.1.5"), ip("255.255.255.0")},
                                              {ip("10.231.2.5"), ip("255.255.255.0")},
                                              {ip("172.16.0.1"), ip("255.255.0.0")},
                                              {ip("127.0.0.1"), ip("255.0.0.0")}};
  const struct {
    const char* destination;
    indexes reached;
  } cases[] = {
      {"10.231.1.255", std::vector<std::size_t>{0, 1}},
      {"10.231.2.255", std::vector<std::size_t>{2}},
      {"255.255.255.255", std::vector<std::size_t>{0, 1, 2, 3}},
      // A network of the host with no unit in it: the units are then taken
      // to be its (aliases of their own).
      {"172.16.255.255", std::vector<std::size_t>{0, 1, 2, 3}},
      {"127.255.255.255", std::vector<std::size_t>{0, 1, 2, 3}},
      // Not broadcast addresses.
      {"10.231.1.5", std::nullopt},
      {"10.231.1.0", std::nullopt},
      {"10.231.3.255", std::nullopt},
      {"224.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(broadcast_addressees(ip(c.destination), units, networks), c.reached) << c.destination;
  }
}

TEST(BroadcastScope, LoopbackUnitsAreInTheLoopbackNetwork) {
  const std::vector<std::uint32_t> units = {ip("127.0.0.2"), ip("127.0.0.3"), ip("10.0.0.1")};
  const std::vector<host_network> networks = {{ip("127.0.0.1"), ip("255.0.0.0")}};
  EXPECT_EQ(broadcast_addressees(ip("127.255.255.255"), units, networks), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(broadcast_addressees(ip("127.255.255.255"), {}, networks), std::vector<std::size_t>{});
}

TEST(BroadcastScope, TheHostsNetworksHaveBroadcastAddresses) {
  // Whatever this host has: never a /31 or /32, and loopback is there.
  bool loopback = false;
  for (const host_network& network : read_host_networks()) {
    EXPECT_NE(network.mask & 0xfffffffcU, 0xfffffffcU);
    loopback = loopback || network.address == ip("127.0.0.1");
  }
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace unitsim
