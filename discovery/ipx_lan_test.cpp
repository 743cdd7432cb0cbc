// The IPX search on the private LAN: units that speak IPX on the
// workstation's segment, found by qsearch --ipx as a user runs it: through a
// NetWare server's bindery where one answers, by the unit query and SAP
// where none does, once each however many addresses the workstation has in
// its subnet.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/lan.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using plat::testing::bin_dir;

// Alpha speaks IPX only, Bravo both and on sockets of its own; Charlie's
// answer to the unit query has no HTTP socket, so SAP finds it; Delta
// answers nothing over IPX.
constexpr const char* UNITS =
    "unit address=10.231.1.100 protocols=ipx name=Alpha description=\"pravin 1000\"\n"
    "unit address=10.231.1.101 protocols=ip,ipx name=Bravo description=\"zentra 500\" tlm-socket=0x4101 "
    "http-socket=0x4102\n"
    "unit address=10.231.1.102 protocols=ipx name=Charlie description=\"Print Server\" faults=http-socket-0\n"
    "unit address=10.231.1.103 protocols=ipx name=Delta faults=silent\n";
constexpr const char* SERVER = "server name=FS1 address=10.231.1.104\n";

// The unit lines of qsearch --ipx, blanks collapsed, sorted.
std::vector<std::string> ipx_units(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("IPX units (", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside || line.empty() || line[0] != ' ') continue;
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class IpxLanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lan_ = std::make_unique<plat::testing::test_lan>(plat::testing::lan_options{.units_a = 5});
  }
  static void TearDownTestSuite() { lan_.reset(); }
  void SetUp() override {
    if (!lan_->available()) GTEST_SKIP() << lan_->message();
    ASSERT_TRUE(lan_->up()) << lan_->message();
  }

  // unitsim on the units host with `lines`, until the test ends.
  void start_units(const std::string& lines) {
    const std::string file = machine_.scratch() + "/units";
    std::ofstream(file) << lines;
    const std::string ready = machine_.scratch() + "/ready";
    ASSERT_TRUE(unit_.start(lan_->argv_in("ua", {bin_dir() + "/unitsim", "--jobs", machine_.scratch() + "/jobs", "-q",
                                                  "--units-file", file, "--ready-file", ready})));
    ASSERT_TRUE(plat::testing::wait_for_file(ready, 60000));
  }

  plat::testing::program_result search() {
    return plat::testing::run_program(lan_->argv_in("ws", {bin_dir() + "/qsearch", "--ipx", "--verbose"}), "", 120);
  }

  static std::unique_ptr<plat::testing::test_lan> lan_;
  plat::testing::temp_machine machine_;
  plat::testing::background_program unit_;
};

std::unique_ptr<plat::testing::test_lan> IpxLanTest::lan_;

const std::vector<std::string> FOUND = {
    "Alpha network 00000001 node 00-00-0A-E7-01-64 TLM 4001 HTTP 4002 pravin 1000",
    "Bravo network 00000001 node 00-00-0A-E7-01-65 TLM 4101 HTTP 4102 zentra 500",
    "Charlie network 00000001 node 00-00-0A-E7-01-66 TLM 4001 HTTP 4002 Print Server",
};

TEST_F(IpxLanTest, WithoutANetWareServerTheUnitQueryAndSapFindTheUnits) {
  start_units(UNITS);
  const plat::testing::program_result result = search();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.find("NetWare present."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("IPX unit query: 2 units."), std::string::npos) << result.out;
  EXPECT_EQ(ipx_units(result.out), FOUND) << result.out;
}

TEST_F(IpxLanTest, ANetWareServersBinderyNamesTheUnits) {
  start_units(std::string(UNITS) + SERVER);
  const plat::testing::program_result result = search();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("NetWare present."), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("IPX unit query:"), std::string::npos) << "the bindery found them" << result.out;
  // The bindery lists every unit the server knows, Delta too; Delta does
  // not describe itself.
  std::vector<std::string> expected = FOUND;
  expected.push_back("Delta network 00000001 node 00-00-0A-E7-01-67 TLM 4001 HTTP 4002 Print Server");
  EXPECT_EQ(ipx_units(result.out), expected) << result.out;
}

// Two addresses of the workstation in one subnet are one IPX network: the
// unit query goes out once, and each unit is listed once.
TEST_F(IpxLanTest, ASecondAddressInTheSubnetBroadcastsNoSecondTime) {
  start_units(UNITS);
  const auto second_address = [&](const char* change) {
    return plat::testing::run_program(lan_->argv_in("ws", {"ip", "addr", change, "10.231.1.11/24", "dev", "eth0"}));
  };
  const plat::testing::program_result added = second_address("add");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const plat::testing::program_result result = search();
  EXPECT_EQ(second_address("del").exit_code, 0);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("IPX unit query: 2 units."), std::string::npos) << result.out;
  EXPECT_EQ(ipx_units(result.out), FOUND) << result.out;
}

TEST_F(IpxLanTest, AMachineWithoutIpxFindsNothingAndSaysSo) {
  start_units(UNITS);
  plat::testing::set_machine_setting("IPX", "0");
  const plat::testing::program_result result = search();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("qsearch: no IPX on this machine"), std::string::npos) << result.err;
}

}  // namespace
