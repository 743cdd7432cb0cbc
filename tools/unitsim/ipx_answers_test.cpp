/*
 * Checks which answers a unit's faults and a SAP query's type lead to, with no socket involved.
 * The unit query cases compare whole messages as hex text. The SAP cases build their entries from
 * the fixture's five units and one server, shorten them to text lines, and also run them through
 * sap_responses to see how they divide into datagrams.
 */
#include "tools/unitsim/ipx_answers.h"

#include <gtest/gtest.h>

#include "tools/unitsim/snmp_test_data.h"

namespace unitsim {
namespace {

using testing::hex_text;

// Leaves the sockets at their defaults, which the expected bytes below show to be 0x4001 (TLM) and
// 0x4002 (HTTP).
unit_desc ipx_unit(const std::string& address, const std::string& name) {
  unit_desc unit;
  unit.address = address;
  unit.name = name;
  unit.protocols = {false, true};
  return unit;
}

TEST(IpxAnswers, UnitQueryAnswersFollowTheFaults) {
  // After the ten fixed bytes come 40 01 and 40 02, the two sockets, then 55 31 00, which is "U1"
  // with its zero.
  const std::string answer = "FF FF C1 00 00 00 00 00 00 00 40 01 40 02 55 31 00";
  const std::string socket_zero = "FF FF C1 00 00 00 00 00 00 00 40 01 00 00 55 31 00";
  const struct {
    const char* faults;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {answer}},
      {"silent", {}},
      {"twice", {answer, answer}},
      {"http-socket-0", {socket_zero}},
      {"twice,http-socket-0", {socket_zero, socket_zero}},
  };
  for (const auto& c : cases) {
    unit_desc unit = ipx_unit("127.0.0.2", "U1");
    const std::string faults = c.faults;
    // A substring search is enough here, as no fault name contains another; "twice,http-socket-0"
    // sets two flags.
    unit.faults.silent = faults.find("silent") != std::string::npos;
    unit.faults.twice = faults.find("twice") != std::string::npos;
    unit.faults.http_socket_zero = faults.find("http-socket-0") != std::string::npos;
    std::vector<std::string> got;
    for (const auto& a : unit_query_answers(unit)) got.push_back(hex_text(a));
    EXPECT_EQ(got, c.expected) << c.faults;
  }
}

// "TYPE NAME NODE-LAST-BYTE SOCKET" per entry, for short comparisons.
std::vector<std::string> summary(const std::vector<ipx_messages::sap_entry>& entries) {
  std::vector<std::string> lines;
  for (const auto& e : entries) {
    char line[96];
    std::snprintf(line, sizeof line, "%04X %s %u %04X", e.type, e.name.c_str(), e.address.node[5], e.address.socket);
    lines.push_back(line);
  }
  return lines;
}

class SapEntries : public ::testing::Test {
 protected:
  SapEntries() {
    const char* const names[] = {"U1", "U2", "U3", "U4", "U5"};
    std::uint8_t last = 2;
    for (const char* name : names) units_.push_back(ipx_unit("127.0.0." + std::to_string(last++), name));
    // U2 gets sockets of its own, so that an entry built from defaults or from another unit's
    // sockets would show.
    units_[1].tlm_socket = 0x5001;
    units_[1].http_socket = 0x5002;
    options_.network = {0x00, 0x00, 0xAB, 0xCD};
    options_.ncp_port = 0x3451;
  }
  std::vector<const unit_desc*> first(std::size_t count) const {
    // The pointers refer into units_, which must not grow while they are in use; count may be 5 at
    // most.
    std::vector<const unit_desc*> chosen;
    for (std::size_t i = 0; i < count; ++i) chosen.push_back(&units_[i]);
    return chosen;
  }

  std::vector<unit_desc> units_;
  ipx_options options_;
  const netware_server_desc server_{"FS1", "127.0.0.9", false};
};

TEST_F(SapEntries, TwoPerUnitAndTheServerByType) {
  const std::vector<std::string> two_units = {"0414 U1 2 4001", "0414 U1-HTML 2 4002", "0414 U2 3 5001",
                                              "0414 U2-HTML 3 5002"};
  std::vector<std::string> with_server = two_units;
  with_server.push_back("0004 FS1 9 3451");
  const struct {
    std::uint16_t type;
    bool server;
    std::vector<std::string> expected;
  } cases[] = {
      {0x0414, false, two_units},
      {0x0414, true, two_units},
      {0xFFFF, false, two_units},
      {0xFFFF, true, with_server},
      {0x0004, false, {}},
      {0x0004, true, {"0004 FS1 9 3451"}},
      {0x0007, true, {}},
  };
  for (const auto& c : cases) {
    const auto entries = sap_entries(c.type, first(2), c.server ? &server_ : nullptr, options_);
    EXPECT_EQ(summary(entries), c.expected) << std::hex << c.type << " server " << c.server;
    for (const auto& e : entries) {
      EXPECT_EQ(hex_text(std::vector<std::uint8_t>(e.address.network.begin(), e.address.network.end())), "00 00 AB CD");
      // The node holds two zero bytes and then the four IPv4 bytes, so index 2 is the 127.
      EXPECT_EQ(e.address.node[2], 127);
    }
  }
}

TEST_F(SapEntries, SilentUnitsAreLeftOutAndTheRestPackedSevenToAResponse) {
  const struct {
    std::size_t units;
    std::vector<std::size_t> per_response;
  } cases[] = {{2, {4}}, {5, {7, 3}}};
  for (const auto& c : cases) {
    const auto responses = ipx_messages::sap_responses(sap_entries(0x0414, first(c.units), nullptr, options_));
    std::vector<std::size_t> per_response;
    // Takes off the two bytes of the response type and divides by the entry size: five units give
    // ten entries, so 450 bytes count as 7 and 194 as 3.
    for (const auto& r : responses) per_response.push_back((r.data.size() - 2) / 64);
    EXPECT_EQ(per_response, c.per_response) << c.units << " units";
  }
  // Set after the loop, whose counts need U1 to answer.
  units_[0].faults.silent = true;
  EXPECT_EQ(summary(sap_entries(0x0414, first(2), nullptr, options_)),
            (std::vector<std::string>{"0414 U2 3 5001", "0414 U2-HTML 3 5002"}));
}

}  // namespace
}  // namespace unitsim
