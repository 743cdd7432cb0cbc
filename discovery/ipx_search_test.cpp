// The whole IPX search against fake units and a fake NetWare server on the
// test's own loopback node, which the machine's broadcasts reach ("IPX
// Broadcast"). These take the search's real few seconds.
#include "discovery/ipx_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "discovery/ipx_descriptions.h"
#include "discovery/sap_servers.h"
#include "ipx/testing/fake_ipx.h"
#include "netware/testing/fake_bindery.h"
#include "platform/ipx_wire.h"
#include "platform/testing/loopback.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace std::chrono_literals;
using namespace ipx_testing;
using plat::testing::set_machine_setting;

struct found {
  std::string name;
  std::uint16_t tlm;
  std::uint16_t http;
  std::string description;
  bool operator==(const found&) const = default;
};
void PrintTo(const found& f, std::ostream* out) {
  *out << f.name << " tlm " << f.tlm << " http " << f.http << " \"" << f.description << "\"";
}

// A node as qsearch shows it.
std::string node_text(const std::string& address) {
  const ipx::node_address node = node_of(address);
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", node[0], node[1], node[2], node[3], node[4],
                node[5]);
  return text;
}

class IpxSearch : public ::testing::Test {
 protected:
  void SetUp() override { set_machine_setting("IPX Broadcast", here_); }

  // The units found, each checked to be on this node.
  std::vector<found> listed(int count) {
    std::vector<found> units;
    const plat::ipx_sockaddr node = ipx_address(here_, 0);
    for (int i = 0; i < count; ++i) {
      const sap_server& s = sap_servers[i];
      EXPECT_EQ(s.address.family, plat::WS_AF_IPX) << s.name;
      EXPECT_EQ(std::memcmp(s.address.network, node.network, 10), 0) << s.name << ": network and node";
      units.push_back({s.name, ntohs(s.tlm_socket), ntohs(s.address.socket), s.description});
    }
    return units;
  }
  // A unit's TALMIR service describing it as `description`.
  void describe(std::uint16_t tlm, const std::string& description) {
    talmir_.push_back(std::make_unique<stream_responder>(here_, tlm, description_answer(0, 1, description), 0ms));
    ASSERT_TRUE(talmir_.back()->listening());
  }

  plat::testing::temp_machine machine_;
  const std::string here_ = plat::testing::own_loopback_address();
  std::vector<std::unique_ptr<stream_responder>> talmir_;
};

TEST_F(IpxSearch, WithoutIpxTheSearchFails) {
  plat::testing::manual_clock clock;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  EXPECT_TRUE(isIpxPresent());
  set_machine_setting("IPX", "0");
  EXPECT_FALSE(isIpxPresent());
  EXPECT_EQ(discover_units_using_ipx(), -1);
  plat::wsa_cleanup();
}

TEST_F(IpxSearch, UnitsAnswerTheUnitQueryAndSap) {
  const datagram_responder query(here_, ipx::UNIT_QUERY_SOCKET, [](const std::uint8_t* data, std::size_t size) {
    if (bytes(data, data + size) != bytes{0xFF, 0xFF, 0xC1, 0x00, 0x01, 0xF4}) return std::vector<bytes>{};
    return std::vector<bytes>{unit_answer(0x9002, 0x9082, "Zulu"), unit_answer(0x9003, 0, "NoHttp"),
                              unit_answer(0x9001, 0x9081, "Alpha")};
  });
  const datagram_responder sap(here_, ipx::SAP_SOCKET,
                               sap_answers({{0x0414, "Mike-HTML", here_, 0x9084},
                                            {0x0414, "Mike", here_, 0x9004},
                                            {0x0414, "CS-HTML", here_, 0x9085},
                                            {0x0414, "Alpha", here_, 0x9001}}));
  ASSERT_TRUE(query.listening() && sap.listening());
  describe(0x9001, "Pravin 2000");
  describe(0x9004, "Zentrix MIO");
  const int count = discover_units_using_ipx();
  ASSERT_EQ(count, 3);
  EXPECT_EQ(sap_server_count, 3);
  EXPECT_EQ(listed(count), (std::vector<found>{{"Alpha", 0x9001, 0x9081, "Pravin 2000"},
                                               {"Mike", 0x9004, 0x9084, "Zentrix MIO"},
                                               {"Zulu", 0x9002, 0x9082, "Print Server"}}));
  EXPECT_EQ(ipx_running_threads, 0);
}

// What is no IPX datagram, arriving just before a unit's answer, neither
// ends the wait for answers nor becomes a unit: each unit after one is
// found, once.
TEST_F(IpxSearch, DatagramsThatAreNoIpxDoNotEndTheWaitForAnswers) {
  struct row {
    const char* kind;
    bytes (*spoil)(bytes sound);
    found unit;
  };
  const row rows[] = {
      {"shorter than a header", [](bytes d) { return bytes(d.begin(), d.begin() + ipx::HEADER_SIZE - 1); },
       {"Alpha", 0x9001, 0x9081, "Print Server"}},
      {"checksum not FF FF",
       [](bytes d) {
         d[1] = 0xFE;
         return d;
       },
       {"Bravo", 0x9002, 0x9082, "Print Server"}},
      {"longer than its length field",
       [](bytes d) {
         d.push_back(0);
         return d;
       },
       {"Charlie", 0x9003, 0x9083, "Print Server"}},
  };
  // Each unit's answer comes a moment after a spoilt copy of it, so that a
  // wait woken by the spoilt one would have given up before the answer.
  const datagram_responder query(
      here_, ipx::UNIT_QUERY_SOCKET,
      [&rows](const ipx::header& reply, const std::uint8_t*, std::size_t) {
        std::vector<bytes> datagrams;
        for (const row& r : rows) {
          const bytes sound = ipx_datagram(reply, unit_answer(r.unit.tlm, r.unit.http, r.unit.name));
          datagrams.push_back(r.spoil(sound));
          datagrams.push_back(sound);
        }
        return datagrams;
      },
      100ms);
  ASSERT_TRUE(query.listening());
  const int count = discover_units_using_ipx();
  std::vector<found> expected;
  std::string kinds;
  for (const row& r : rows) {
    expected.push_back(r.unit);
    kinds += std::string(kinds.empty() ? "" : ", ") + r.kind;
  }
  EXPECT_EQ(listed(std::max(count, 0)), expected) << "each after a datagram " << kinds;
}

TEST_F(IpxSearch, QsearchSaysWhenTheMachineHasNoIpx) {
  set_machine_setting("IPX", "0");
  const auto result = plat::testing::run_program({plat::testing::bin_dir() + "/qsearch", "--ipx"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "qsearch: no IPX on this machine\n");
  EXPECT_EQ(result.out, "");
}

// The search through the NetWare client, in this process and in qsearch; an
// object without an address is passed over and the scan reads on.
TEST_F(IpxSearch, ANetwareServerGivesTheUnitsOfItsBindery) {
  const datagram_responder sap(here_, ipx::SAP_SOCKET,
                               sap_answers({{0x0004, "FS", here_, ipx::NCP_SOCKET}, {0x0414, "Sap", here_, 0x9009}}));
  const datagram_responder ncp(here_, ipx::NCP_SOCKET,
                               bindery_answers({{1, 0x0414, "Lab", here_, 0x9001},
                                                {2, 0x0414, "Lone", here_, 0x9002},
                                                {3, 0x0414, "Gone-HTML", here_, std::nullopt},
                                                {4, 0x0414, "Lab-HTML", here_, 0x9081},
                                                {5, 0x0414, "Kilo-X-HTML", here_, 0x9083}}));
  const datagram_responder query(here_, ipx::UNIT_QUERY_SOCKET,
                                 [](const std::uint8_t*, std::size_t) { return std::vector<bytes>{}; });
  ASSERT_TRUE(sap.listening() && ncp.listening() && query.listening());
  describe(0x9001, "Pravin 1000");
  const int count = discover_units_using_ipx();
  ASSERT_EQ(count, 2);
  EXPECT_EQ(listed(count), (std::vector<found>{{"Kilo-X", 0, 0x9083, "Print Server"},
                                               {"Lab", 0x9001, 0x9081, "Pravin 1000"}}));
  EXPECT_EQ(query.received(), 0) << "no direct queries after a bindery scan that found units";

  // As a user starts it: the client found through the program's own path.
  const auto result = plat::testing::run_program(plat::testing::as_user({plat::testing::bin_dir() + "/qsearch", "--ipx"}));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string node = "network 00000001 node " + node_text(here_);
  EXPECT_EQ(result.out, "IPX units (2):\n"
                        "  Kilo-X                   " + node + " TLM 0000 HTTP 9083  Print Server\n"
                        "  Lab                      " + node + " TLM 9001 HTTP 9081  Pravin 1000\n");
}

}  // namespace
