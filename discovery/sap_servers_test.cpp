/*
 * Tests how the shared list sap_servers is built from SAP responses and unit query answers, and
 * how it is searched and sorted. The fixture's helpers hand encoded datagrams to the functions
 * under test and carry the returned count in count_ from one call to the next. The list itself is
 * global and is not cleared between tests, so a test starts over by going back to count 0.
 */
#include "discovery/sap_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipx/testing/fake_ipx.h"

namespace {

using ipx_testing::bytes;
using ipx_testing::unit_answer;
using ipx_testing::sap_service;

constexpr const char* HERE = "127.3.2.1";

// A SAP response with `services`, as a SAP responder sends it.
bytes response(const std::vector<sap_service>& services) {
  // The four bytes are the query, whose last two name service type 0x0414, the type the tests give
  // their services. Only the first datagram is used, so the services must fit into one. Without
  // any answer a bare two-byte header takes its place, because front() needs a non-empty list.
  const auto answers = ipx_testing::sap_answers(services)(bytes{0x00, 0x01, 0x04, 0x14}.data(), 4);
  return answers.empty() ? bytes{0, 2} : answers.front();
}

class SapServers : public ::testing::Test {
 protected:
  int take(const std::vector<sap_service>& services) {
    const bytes datagram = response(services);
    count_ = take_sap_response(count_, datagram.data(), static_cast<int>(datagram.size()));
    return count_;
  }
  int answer(const bytes& datagram) {
    count_ = take_unit_query_answer(count_, datagram.data(), static_cast<int>(datagram.size()), source_);
    return count_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < count_; ++i) out.push_back(sap_servers[i].name);
    return out;
  }
  // Fills the list up to `count` entries named U0, U1, ...
  void fill(int count) {
    // The loop has no step of its own: the count that append_sap_server returns moves it on.
    for (count_ = 0; count_ < count;) count_ = append_sap_server(count_, ("U" + std::to_string(count_)).c_str());
  }

  int count_ = 0;
  const plat::ipx_sockaddr source_ = ipx_testing::ipx_address(HERE, 0x8449);
};

TEST_F(SapServers, AUnitsTwoServicesMakeOneEntryInEitherOrder) {
  const sap_service talmir{0x0414, "Lab", HERE, 0x9001};
  // The HTTP service has another host than the TALMIR one, so the address check below shows which
  // of the two the entry took.
  const sap_service http{0x0414, "Lab-HTML", "127.3.2.9", 0x9081};
  const std::vector<std::vector<sap_service>> orders = {{talmir, http}, {http, talmir}};
  for (const auto& order : orders) {
    count_ = 0;
    for (const sap_service& service : order) take({service});
    ASSERT_EQ(names(), std::vector<std::string>{"Lab"}) << order.front().name << " first";
    const sap_server& lab = sap_servers[0];
    EXPECT_EQ(lab.address.family, plat::WS_AF_IPX);
    EXPECT_EQ(lab.tlm_socket, htons(0x9001));
    EXPECT_EQ(lab.address.socket, htons(0x9081));
    const plat::ipx_sockaddr expected = ipx_testing::ipx_address("127.3.2.9", 0x9081);
    EXPECT_EQ(std::memcmp(&lab.address, &expected, sizeof expected), 0) << "the HTTP service's address";
  }
}

TEST_F(SapServers, ServiceNamesDecideWhatIsAUnit) {
  struct row {
    const char* name;
    std::vector<std::string> units;
    std::uint16_t tlm;   // of the first unit
    std::uint16_t http;  // of the first unit
  };
  // Lab-X-HTML is listed as Lab, so the unit's name ends at the first hyphen and not at the -HTML
  // suffix. Lab-X has a hyphen without that suffix and makes no entry.
  const row rows[] = {
      {"CS-HTML", {}, 0, 0},
      {"CSX", {"CSX"}, 0x9000, 0},
      {"CSX-HTML", {}, 0, 0},
      {"Lab-X-HTML", {"Lab"}, 0, 0x9000},
      {"Lab-X", {}, 0, 0},
      {"-HTML", {""}, 0, 0x9000},
  };
  for (const row& r : rows) {
    count_ = 0;
    take({{0x0414, r.name, HERE, 0x9000}});
    ASSERT_EQ(names(), r.units) << r.name;
    // Entry 0 may still hold the unit of an earlier row, so it is read only when this row made
    // one.
    if (r.units.empty()) continue;
    EXPECT_EQ(sap_servers[0].tlm_socket, htons(r.tlm)) << r.name;
    EXPECT_EQ(sap_servers[0].address.socket, htons(r.http)) << r.name;
    EXPECT_EQ(sap_servers[0].address.family, r.http != 0 ? plat::WS_AF_IPX : 0) << r.name;
  }
}

TEST_F(SapServers, ResponsesAreTakenWithinTheirLengthAndTheListsRoom) {
  std::vector<sap_service> seven;
  for (int i = 0; i < 7; ++i) seven.push_back({0x0414, "T" + std::to_string(i), HERE, 0x9000});
  const bytes full = response(seven);
  // A two-byte header and seven entries of 64 bytes make 450. Within 40 bytes not even the first
  // entry, which ends at byte 66, is whole.
  ASSERT_EQ(full.size(), 450u);
  EXPECT_EQ(take_sap_response(0, full.data(), 450), 7);
  EXPECT_EQ(take_sap_response(0, full.data(), 40), 0);

  fill(SAP_SERVERS_CAPACITY - 2);
  // From 498 entries there is room for two: T0 goes to index 498, T1 to 499, and the other five
  // are dropped.
  EXPECT_EQ(take(seven), SAP_SERVERS_CAPACITY);
  EXPECT_STREQ(sap_servers[SAP_SERVERS_CAPACITY - 1].name, "T1");
  EXPECT_EQ(take({{0x0414, "Late", HERE, 0x9000}}), SAP_SERVERS_CAPACITY);
  EXPECT_EQ(answer(unit_answer(0x9001, 0x9081, "Late")), SAP_SERVERS_CAPACITY);
  EXPECT_EQ(find_sap_server("Late", count_), nullptr);
}

TEST_F(SapServers, UnitQueryAnswers) {
  EXPECT_EQ(answer(unit_answer(0x9001, 0, "NoHttp")), 0) << "HTTP socket 0";
  EXPECT_EQ(answer(unit_answer(0x9001, 0x9081, "Lab")), 1);
  EXPECT_EQ(answer(unit_answer(0x9001, 0x9081, "Lab")), 2) << "a unit answering twice is listed twice";
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab", "Lab"}));
  const sap_server& lab = sap_servers[0];
  // The socket of source_ is 0x8449, so finding 0x9081 shows that the socket comes from the
  // answer, not from the sender.
  const plat::ipx_sockaddr expected = ipx_testing::ipx_address(HERE, 0x9081);
  EXPECT_EQ(std::memcmp(&lab.address, &expected, sizeof expected), 0) << "the source's network and node";
  EXPECT_EQ(lab.tlm_socket, htons(0x9001));
  EXPECT_STREQ(lab.description, "");
}

// 0xC3 is 195 as an unsigned byte and sorts after every ASCII letter; as a signed char it would be
// -61 and come first.
TEST_F(SapServers, SortedByNameBytesUnsigned) {
  for (const char* name : {"lab", "\xC3\x84rzte", "Lab2", "Lab", "Zeta"}) count_ = append_sap_server(count_, name);
  sort_sap_servers(count_);
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab", "Lab2", "Zeta", "lab", "\xC3\x84rzte"}));
}

}  // namespace
