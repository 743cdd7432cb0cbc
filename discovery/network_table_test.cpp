/*
 * Checks how routing replies change the network table, without sockets or a registry. Each test
 * sets up a workstation entry with a guessed class mask, encodes routes into reply bytes, passes
 * them to process_routing_reply and, where masks matter, calls merge_masks. The chosen program is
 * shared state that changes the mask rules, so the fixture sets it before and after every test.
 */
#include "discovery/network_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dotted_address.h"
#include "discovery/discovery_settings.h"

namespace {

std::uint32_t ip(const char* text) { return ::inet_addr(text); }

struct route {
  const char* network;
  const char* mask;
  std::uint32_t metric;
  std::uint16_t family = 2;
  std::uint16_t tag = 0;
  std::uint32_t next_hop = 0;
};

// Encodes a 4-byte header and 20 bytes per route, high byte first. Command 2 is a response;
// another value makes a datagram the table must ignore.
std::vector<BYTE> reply(int version, const std::vector<route>& routes, int command = 2) {
  std::vector<BYTE> bytes = {static_cast<BYTE>(command), static_cast<BYTE>(version), 0, 0};
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<BYTE>(v >> shift));
  };
  for (const route& r : routes) {
    bytes.push_back(static_cast<BYTE>(r.family >> 8));
    bytes.push_back(static_cast<BYTE>(r.family));
    bytes.push_back(static_cast<BYTE>(r.tag >> 8));
    bytes.push_back(static_cast<BYTE>(r.tag));
    // ip() gives network byte order, while put32 expects a host value, hence the ntohl.
    put32(ntohl(ip(r.network)));
    put32(ntohl(ip(r.mask)));
    put32(r.next_hop);
    put32(r.metric);
  }
  return bytes;
}

class NetworkTableTest : public ::testing::Test {
 protected:
  void SetUp() override { disc_set_program(disc_program::korrin); }
  void TearDown() override { disc_set_program(disc_program::korrin); }

  // The workstation entry: address with its class mask, guessed.
  void workstation(const char* address) {
    table_[0] = net_entry{ip(address), ip(address) & natural_mask(ip(address)), natural_mask(ip(address)), 1,
                          natural_mask(ip(address))};
    count_ = 1;
  }
  // Passes the bytes to the code under test with entry 0 as the interface and keeps the new count,
  // so successive calls act like successive datagrams.
  void take(const std::vector<BYTE>& bytes, int hop_limit = 2) {
    count_ = process_routing_reply(table_, 0, count_, capacity_, hop_limit, bytes.data(), static_cast<int>(bytes.size()));
  }
  std::vector<std::string> networks() const {
    std::vector<std::string> list;
    for (int i = 0; i < count_; ++i) {
      list.push_back(dotted_address(table_[i].network) + "/" + dotted_address(table_[i].mask));
    }
    return list;
  }

  net_entry table_[NET_TABLE_CAPACITY]{};
  int count_ = 0;
  // A test lowers this to fill the table early; the array itself keeps its full size.
  int capacity_ = NET_TABLE_CAPACITY;
};

TEST(NaturalMask, ByAddressClass) {
  // 127 and 128 lie on either side of the first class boundary; 224 and 250 show that addresses
  // above class C also get 255.255.255.0.
  const std::pair<const char*, const char*> rows[] = {
      {"10.1.2.3", "255.0.0.0"},      {"127.0.0.1", "255.0.0.0"},     {"128.0.0.1", "255.255.0.0"},
      {"172.16.1.5", "255.255.0.0"},  {"192.168.1.1", "255.255.255.0"}, {"224.0.0.1", "255.255.255.0"},
      {"250.1.1.1", "255.255.255.0"},
  };
  for (const auto& [address, mask] : rows) EXPECT_EQ(dotted_address(natural_mask(ip(address))), mask) << address;
}

TEST_F(NetworkTableTest, VersionOneRoutesWithinTheHopLimit) {
  struct row {
    const char* name;
    route r;
    int hop_limit;
    bool added;
  };
  // Each rejected row breaks one version 1 rule. Hop limit -1 admits metric 15 because the
  // comparison is unsigned.
  const row rows[] = {
      {"metric 1", {"10.2.0.0", "0.0.0.0", 1}, 2, true},
      {"metric at the limit", {"10.2.0.0", "0.0.0.0", 2}, 2, true},
      {"metric beyond", {"10.2.0.0", "0.0.0.0", 3}, 2, false},
      {"hop limit 0", {"10.2.0.0", "0.0.0.0", 1}, 0, false},
      {"negative hop limit", {"10.2.0.0", "0.0.0.0", 15}, -1, true},
      {"family 0", {"10.2.0.0", "0.0.0.0", 1, 0}, 2, false},
      {"route tag", {"10.2.0.0", "0.0.0.0", 1, 2, 7}, 2, false},
      {"subnet mask", {"10.2.0.0", "255.255.0.0", 1}, 2, false},
      {"next hop", {"10.2.0.0", "0.0.0.0", 1, 2, 0, 1}, 2, false},
      {"network 0", {"0.0.0.0", "0.0.0.0", 1}, 2, false},
  };
  for (const row& r : rows) {
    // Resets the count to 1, so a route added by one row is not a known network in the next.
    workstation("192.168.1.10");
    take(reply(1, {r.r}), r.hop_limit);
    EXPECT_EQ(count_, r.added ? 2 : 1) << r.name;
  }
}

TEST_F(NetworkTableTest, OtherVersionsAreNotTestedAndVersionTwoBringsMasks) {
  workstation("192.168.1.10");
  // Metric 99 over hop limit 0, family 0, tag 5 and next hop 7 would each reject this route in
  // version 1.
  take(reply(2, {{"10.9.0.0", "255.255.0.0", 99, 0, 5, 7}}), 0);
  ASSERT_EQ(count_, 2);
  EXPECT_EQ(dotted_address(table_[1].mask), "255.255.0.0");
  EXPECT_EQ(table_[0].guessed, 0) << "a version-2 reply clears the guess";
  take(reply(3, {{"10.10.0.0", "0.0.0.0", 99}}), 0);
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(dotted_address(table_[2].mask), "255.255.255.0") << "no mask given: the interface's";
}

TEST_F(NetworkTableTest, KnownNetworksAreNotAddedTwice) {
  workstation("192.168.1.10");
  // Covers three kinds of repeat: the workstation's own network, a network twice in one datagram
  // and, in the next call, a network from an earlier datagram.
  take(reply(1, {{"192.168.1.0", "0.0.0.0", 1}, {"10.2.0.0", "0.0.0.0", 1}, {"10.2.0.0", "0.0.0.0", 2}}));
  take(reply(1, {{"10.2.0.0", "0.0.0.0", 1}}));
  EXPECT_EQ(networks(), (std::vector<std::string>{"192.168.1.0/255.255.255.0", "10.2.0.0/255.255.255.0"}));
}

TEST_F(NetworkTableTest, VersionTwoMaskForTheOwnNetworkStopsTheMerge) {
  workstation("172.16.1.5");
  // This names the workstation's own network, so no entry is added: entry 0 takes the mask and
  // loses its guess, and merge_masks later returns at once.
  take(reply(2, {{"172.16.0.0", "255.255.255.0", 1}}));
  take(reply(1, {{"172.16.64.0", "0.0.0.0", 1}}));
  merge_masks(table_, 0, 1, count_);
  EXPECT_EQ(dotted_address(table_[0].mask), "255.255.255.0");
  EXPECT_EQ(table_[0].guessed, 0);
}

TEST_F(NetworkTableTest, GuessedMaskIsMergedWithTheLearnedNetworks) {
  workstation("172.16.1.5");
  // The third bytes 64 and 128 combine to 192, so all three entries end with 255.255.192.0.
  take(reply(1, {{"172.16.64.0", "0.0.0.0", 1}, {"172.16.128.0", "0.0.0.0", 1}}));
  merge_masks(table_, 0, 1, count_);
  for (int i = 0; i < count_; ++i) EXPECT_EQ(dotted_address(table_[i].mask), "255.255.192.0") << i;
  EXPECT_EQ(dotted_address(directed_broadcast(table_[0])), "172.16.63.255");
  EXPECT_EQ(dotted_address(directed_broadcast(table_[2])), "172.16.191.255");
}

TEST_F(NetworkTableTest, TheDiscoverProgramKeepsOtherClassesApart) {
  // The program must be set before the reply is taken, because class masks of learned networks are
  // recorded only for discover.
  disc_set_program(disc_program::discover);
  workstation("172.16.1.5");
  take(reply(1, {{"172.16.64.0", "0.0.0.0", 1}, {"10.2.0.0", "0.0.0.0", 1}}));
  merge_masks(table_, 0, 1, count_);
  EXPECT_EQ(networks(), (std::vector<std::string>{"172.16.0.0/255.255.64.0", "172.16.64.0/255.255.64.0",
                                                  "10.2.0.0/255.0.0.0"}));
  disc_set_program(disc_program::korrin);
  workstation("172.16.1.5");
  take(reply(1, {{"172.16.64.0", "0.0.0.0", 1}, {"10.2.0.0", "0.0.0.0", 1}}));
  merge_masks(table_, 0, 1, count_);
  EXPECT_EQ(dotted_address(table_[2].mask), "255.255.64.0") << "the configuration program merges every learned network";
}

TEST_F(NetworkTableTest, MalformedRepliesAndTheCapacity) {
  workstation("192.168.1.10");
  std::vector<BYTE> two = reply(1, {{"10.2.0.0", "0.0.0.0", 1}, {"10.3.0.0", "0.0.0.0", 1}});
  // Only whole route entries inside the datagram count.
  for (std::size_t length = 0; length <= two.size(); ++length) {
    workstation("192.168.1.10");
    std::vector<BYTE> cut(two.begin(), two.begin() + static_cast<long>(length));
    take(cut);
    // The first route is complete at 4 + 20 = 24 bytes and the second at 44, so 43 bytes still
    // give only one.
    EXPECT_EQ(count_, length < 24 ? 1 : length < 44 ? 2 : 3) << length;
  }
  workstation("192.168.1.10");
  take(reply(1, {{"10.2.0.0", "0.0.0.0", 1}}, 1));
  EXPECT_EQ(count_, 1) << "a request is not a reply";

  workstation("192.168.1.10");
  // Leaves room for the workstation and one route; the second route must be dropped.
  capacity_ = 2;
  take(two);
  EXPECT_EQ(count_, 2);
}

}  // namespace
