// The search on the private LAN: simulated units on the workstation's own
// segment and on a second one behind a router, found by qsearch run on the
// workstation as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/lan.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using plat::testing::bin_dir;

// Segment A: the router's RIP answer and three units, one of them answering
// every request twice and one with a foreign hardware address that tells its
// serial number when asked.
constexpr const char* UNITS_A =
    "router version=1 routes=10.231.2.0/1\n"
    "unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=3 name=Alpha description=\"pravin 1000\"\n"
    "unit address=10.231.1.101 mac=40-7E-83-12-34-56 base=20000 ports=1 name=Bravo description=\"Print Server\"\n"
    "unit address=10.231.1.102 mac=00-11-22-33-44-55 serial=015432 base=10000 ports=2 name=Charlie "
    "description=\"zentra 500\" faults=twice\n";
// Segment B: two units, an interface card answering its description with a
// blank, and one unit that does not answer at all.
constexpr const char* UNITS_B =
    "unit address=10.231.2.100 mac=02-7E-C1-00-00-10 base=10000 ports=5 name=Delta description=\"PRAVIN 2000\"\n"
    "unit address=10.231.2.101 mac=02-7E-C1-00-00-18 base=10000 ports=1 name=Echo description=\" \"\n"
    "unit address=10.231.2.102 mac=02-7E-C1-00-00-20 base=10000 ports=1 name=Foxtrot description=x faults=silent\n";

// The lines of one section of qsearch's output, blanks collapsed, sorted
// unless their order is looked at.
std::vector<std::string> section(const std::string& output, const std::string& title, bool sorted = true) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // A line that starts with something other than a blank is a heading. It switches collecting on
    // if it is the wanted one and off otherwise, so a section runs to the next heading. An empty
    // line is no heading and would count as an entry.
    if (!line.empty() && line[0] != ' ') {
      inside = line.rfind(title + " (", 0) == 0;
      continue;
    }
    if (!inside) continue;
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  if (sorted) std::sort(lines.begin(), lines.end());
  return lines;
}

// One LAN and its unit simulators are started once and shared by the tests through static members.
// SetUpTestSuite records how far it got, and SetUp turns that into a skip or a failure before each
// test. The tests then run qsearch through search() and compare sections of its output.
class DiscoveryLanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lan_ = std::make_unique<plat::testing::test_lan>(plat::testing::lan_options{.units_a = 3, .units_b = 3});
    // Leaves `ready_` true, so SetUp reports the LAN's own state rather than a simulator that was
    // never started.
    if (!lan_->available() || !lan_->up()) return;
    folder_ = std::make_unique<plat::testing::temp_machine>();
    for (const auto& [host, units] : {std::pair{"ua", UNITS_A}, std::pair{"ub", UNITS_B}}) {
      const std::string file = folder_->scratch() + "/" + host + ".units";
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before unitsim starts.
      std::ofstream(file) << units;
      const std::string ready = folder_->scratch() + "/" + host + ".ready";
      auto unit = std::make_unique<plat::testing::background_program>();
      unit->start(lan_->argv_in(host, {bin_dir() + "/unitsim", "--jobs", folder_->scratch() + "/jobs", "-q",
                                       "--units-file", file, "--ready-file", ready}));
      // After one failure the next wait is skipped, but that simulator has been started and is
      // kept for TearDownTestSuite all the same.
      ready_ = ready_ && plat::testing::wait_for_file(ready, 60000);
      units_.push_back(std::move(unit));
    }
  }
  static void TearDownTestSuite() {
    // The simulators go first, as they use files in the folder and run on hosts of the LAN.
    units_.clear();
    folder_.reset();
    lan_.reset();
  }
  void SetUp() override {
    // A machine that cannot provide the LAN skips the tests; one that can but did not bring it up
    // fails them.
    if (!lan_->available()) GTEST_SKIP() << lan_->message();
    ASSERT_TRUE(lan_->up()) << lan_->message();
    ASSERT_TRUE(ready_) << "unitsim did not start";
  }

  static std::string search(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {bin_dir() + "/qsearch", "--networks"};
    argv.insert(argv.end(), options.begin(), options.end());
    const auto result = plat::testing::run_program(lan_->argv_in("ws", argv), "", 60);
    // ASSERT would not compile here, as it returns without a value from a function that returns a
    // string. The output is handed back after a failure too.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
  }

  static std::unique_ptr<plat::testing::test_lan> lan_;
  static std::unique_ptr<plat::testing::temp_machine> folder_;
  static std::vector<std::unique_ptr<plat::testing::background_program>> units_;
  static bool ready_;
};

std::unique_ptr<plat::testing::test_lan> DiscoveryLanTest::lan_;
std::unique_ptr<plat::testing::temp_machine> DiscoveryLanTest::folder_;
std::vector<std::unique_ptr<plat::testing::background_program>> DiscoveryLanTest::units_;
bool DiscoveryLanTest::ready_ = true;

TEST_F(DiscoveryLanTest, FindsEveryUnitOnBothSubnetsAndExpandsThemIntoPrinters) {
  const std::string output = search({"--naming", "3", "--hops", "2"});
  EXPECT_EQ(section(output, "Networks"),
            (std::vector<std::string>{"10.231.1.0/255.255.255.0 broadcast 10.231.1.255 via 10.231.1.10",
                                      "10.231.2.0/255.255.255.0 broadcast 10.231.2.255 via 10.231.1.10"}))
      << output;
  // Five of the six units are listed, as Foxtrot is silent. Charlie answers twice and must still
  // appear once, and Echo's blank description is replaced by "HP MIO Printer".
  EXPECT_EQ(section(output, "Units"), (std::vector<std::string>{
                                          "Alpha 10.231.1.100 base port 10000 pravin 1000",
                                          "Bravo 10.231.1.101 base port 20000 Print Server",
                                          "Charlie 10.231.1.102 base port 10000 zentra 500",
                                          "Delta 10.231.2.100 base port 10000 PRAVIN 2000",
                                          "Echo 10.231.2.101 base port 10000 HP MIO Printer",
                                      }))
      << output;
  // Printer n sits at base port + n, so Bravo's one port is 20000 + 1 = 20001. A unit with one
  // port keeps its plain name; with more, "-n" is added, as in Delta-1 to Delta-5.
  EXPECT_EQ(section(output, "Printers"), (std::vector<std::string>{
                                             "Alpha-1 10.231.1.100:10001 10001:Parallel Port 1",
                                             "Alpha-2 10.231.1.100:10002 10002:Parallel Port 2",
                                             "Alpha-3 10.231.1.100:10003 10003:Serial Port 1",
                                             "Bravo 10.231.1.101:20001 20001:Print Server",
                                             "Charlie-1 10.231.1.102:10001 10001:zentra 500",
                                             "Charlie-2 10.231.1.102:10002 10002:Serial Port 1",
                                             "Delta-1 10.231.2.100:10001 10001:Parallel Port 1",
                                             "Delta-2 10.231.2.100:10002 10002:Parallel Port 2",
                                             "Delta-3 10.231.2.100:10003 10003:Parallel Port 3",
                                             "Delta-4 10.231.2.100:10004 10004:Parallel Port 4",
                                             "Delta-5 10.231.2.100:10005 10005:Serial Port 1",
                                             "Echo 10.231.2.101:10001 10001:HP MIO Printer",
                                         }))
      << output;
}

TEST_F(DiscoveryLanTest, NamesInEachNamingMode) {
  struct row {
    const char* mode;
    std::vector<std::string> names;
  };
  // Mode 0 gives serial numbers. For 02-7E-C1 addresses they equal the last three bytes divided by
  // eight: 0x000008 gives 1, 0x000018 gives 3. Bravo's address has the bits of each byte reversed:
  // 40-7E-83-12-34-56 turned round is 02-7E-C1-48-2C-6A, and 0x482C6A / 8 = 591245 without the
  // remainder. Charlie's address is foreign, so its number is the 015432 it was set up with.
  const row rows[] = {
      {"0", {"SN000001", "SN000002", "SN000003", "SN015432", "SN591245"}},
      {"1", {"10.231.1.100", "10.231.1.101", "10.231.1.102", "10.231.2.100", "10.231.2.101"}},
      {"2", {"unit-1-100", "unit-1-101", "unit-1-102", "unit-2-100", "unit-2-101"}},
  };
  for (const row& r : rows) {
    const std::string output = search({"--naming", r.mode});
    std::vector<std::string> names;
    for (const std::string& line : section(output, "Units")) names.push_back(line.substr(0, line.find(' ')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, r.names) << "naming mode " << r.mode << "\n" << output;
  }
}

TEST_F(DiscoveryLanTest, HopLimitZeroStaysOnTheLocalSubnet) {
  // Segment A alone holds three units; Delta and Echo lie behind the router and must be absent.
  const std::string output = search({"--naming", "1", "--hops", "0"});
  EXPECT_EQ(section(output, "Networks").size(), 1u) << output;
  EXPECT_EQ(section(output, "Units").size(), 3u) << output;
}

TEST_F(DiscoveryLanTest, TheUnitAccessProgramSortsItsUnitsByName) {
  const std::string output = search({"--program", "discover"});
  // Left unsorted, as the program's own order is under test. Echo's blank description becomes "MIO
  // Based Printer" with this program, and Delta and Echo show that it searches past the router
  // without a --hops option.
  EXPECT_EQ(section(output, "Units", false), (std::vector<std::string>{
                                                "Alpha 10.231.1.100 base port 10000 pravin 1000",
                                                "Bravo 10.231.1.101 base port 20000 Print Server",
                                                "Charlie 10.231.1.102 base port 10000 zentra 500",
                                                "Delta 10.231.2.100 base port 10000 PRAVIN 2000",
                                                "Echo 10.231.2.101 base port 10000 MIO Based Printer",
                                            }))
      << output;
}

// Settings of the machine the searches run on, written with qreg.
void write_setting(const std::string& key, const std::string& value, const std::string& data) {
  const auto result = plat::testing::run_program({bin_dir() + "/qreg", "write", key, value, data});
  // ASSERT returns from this helper alone; the calling test goes on after a failed write, marked
  // as failed.
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(DiscoveryLanTest, WithoutAdapterKeysTheMaskIsGuessedFromTheAddressClass) {
  write_setting("SYSTEM\\Stand-in Machine", "Adapter Keys", "Static");
  const std::string output = search({"--naming", "1"});
  EXPECT_EQ(section(output, "Networks"),
            (std::vector<std::string>{"10.0.0.0/255.0.0.0 broadcast 10.255.255.255 via 10.231.1.10 (mask guessed)"}))
      << output;
  EXPECT_TRUE(section(output, "Units").empty()) << output;
}

TEST_F(DiscoveryLanTest, Windows95FindsItsMaskUnderNetTrans) {
  // Written again so that this test does not depend on the one before it.
  write_setting("SYSTEM\\Stand-in Machine", "Adapter Keys", "Static");
  write_setting("SYSTEM\\Stand-in Machine", "Platform Id", "1");
  const std::string key = "System\\CurrentControlSet\\Services\\Class\\NetTrans\\0003";
  // The mask stands beside the workstation's own address; as it is read and not guessed, the
  // expected line below lacks "(mask guessed)".
  write_setting(key, "IPAddress", "10.231.1.10");
  write_setting(key, "IPMask", "255.255.255.0");
  const std::string output = search({"--naming", "1", "--hops", "0"});
  EXPECT_EQ(section(output, "Networks"),
            (std::vector<std::string>{"10.231.1.0/255.255.255.0 broadcast 10.231.1.255 via 10.231.1.10"}))
      << output;
  EXPECT_EQ(section(output, "Units").size(), 3u) << output;
}

}  // namespace
