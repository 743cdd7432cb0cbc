/*
 * Checks the RIP encoding without sockets: which datagrams count as requests, the exact bytes of
 * small tables, and how large tables are cut up. The byte tests compare hex text, while the
 * splitting test walks the entries at their fixed offsets.
 */
#include "tools/unitsim/rip_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tools/unitsim/snmp_test_data.h"

namespace unitsim {
namespace {

using testing::hex;
using testing::hex_text;

std::uint32_t ip(const char* text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) throw std::invalid_argument(text);
  return ntohl(a.s_addr);
}

TEST(RipResponder, TakesRequestsOfAnyVersion) {
  const struct {
    const char* bytes;
    bool request;
  } cases[] = {
      {"01 01 00 00", true},
      {"01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10", true},  // whole table
      {"01 01 00 00 00 02 00 00 0A E7 02 00", true},
      {"02 01 00 00", false},  // a response
      {"01 01 00", false},
      {"01", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto bytes = hex(c.bytes);
    // Empty input is passed as a null pointer on purpose, to prove that the size is looked at
    // before the data.
    EXPECT_EQ(rip::is_request(bytes.empty() ? nullptr : bytes.data(), bytes.size()), c.request) << c.bytes;
  }
}

TEST(RipResponder, ListsTheRoutesInVersion1Or2) {
  const struct {
    router_desc router;
    std::vector<std::string> datagrams;
  } cases[] = {
      {{1, "", {{ip("10.231.2.0"), 0, 1}, {ip("10.231.3.0"), 0, 2}}},
       {"02 01 00 00 "
        "00 02 00 00 0A E7 02 00 00 00 00 00 00 00 00 00 00 00 00 01 "
        "00 02 00 00 0A E7 03 00 00 00 00 00 00 00 00 00 00 00 00 02"}},
      // A mask given for version 1 is never sent.
      {{1, "", {{ip("10.231.2.0"), ip("255.255.255.0"), 16}}},
       {"02 01 00 00 00 02 00 00 0A E7 02 00 00 00 00 00 00 00 00 00 00 00 00 10"}},
      {{2, "", {{ip("10.231.2.0"), ip("255.255.255.0"), 1}, {ip("10.231.3.0"), 0, 3}}},
       {"02 02 00 00 "
        "00 02 00 00 0A E7 02 00 FF FF FF 00 00 00 00 00 00 00 00 01 "
        "00 02 00 00 0A E7 03 00 00 00 00 00 00 00 00 00 00 00 00 03"}},
      {{2, "", {}}, {"02 02 00 00"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& datagram : rip::responses(c.router)) got.push_back(hex_text(datagram));
    EXPECT_EQ(got, c.datagrams);
  }
}

TEST(RipResponder, SplitsBigTablesIntoDatagramsOf25Routes) {
  // The counts lie on both sides of the limits at 25 and 50, where a wrong comparison would add an
  // empty datagram or lose a route.
  for (const std::size_t count : {24u, 25u, 26u, 50u, 51u}) {
    router_desc router;
    router.version = 2;
    for (std::size_t i = 0; i < count; ++i) {
      router.routes.push_back({ip("10.0.0.0") + static_cast<std::uint32_t>(i << 8), ip("255.255.255.0"), 1});
    }
    const auto datagrams = rip::responses(router);
    // Division rounded up: 50 routes give 74 / 25 = 2 datagrams, 51 give 75 / 25 = 3.
    ASSERT_EQ(datagrams.size(), (count + 24) / 25) << count;
    std::size_t seen = 0;
    for (const auto& d : datagrams) {
      ASSERT_EQ((d.size() - rip::header_size) % rip::entry_size, 0u);
      const std::size_t entries = (d.size() - rip::header_size) / rip::entry_size;
      EXPECT_LE(entries, 25u);
      EXPECT_GE(entries, 1u);
      // The network of each entry in order.
      for (std::size_t e = 0; e < entries; ++e, ++seen) {
        const std::uint8_t* entry = d.data() + rip::header_size + e * rip::entry_size;
        EXPECT_EQ(entry[4], 10);
        // Byte 6 is the network's third octet, the route's index. As seen runs on across
        // datagrams, a route repeated or skipped at a boundary shows here.
        EXPECT_EQ(entry[6], seen);
        EXPECT_EQ(entry[11], 0);  // mask 255.255.255.0
        EXPECT_EQ(entry[19], 1);  // metric
      }
    }
    EXPECT_EQ(seen, count);
  }
}

}  // namespace
}  // namespace unitsim
