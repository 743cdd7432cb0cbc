// Installing on the private LAN: Korrin -install searches the network of the
// workstation and writes the list file into the install folder, whose
// selected printers the monitor then serves; a job printed to one of them
// reaches its simulated unit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/testing/lan.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using plat::testing::bin_dir;
using plat::testing::read_whole_file;
using plat::testing::run_program;

constexpr const char* UNITS =
    "unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=3 name=Alpha description=\"pravin 1000\"\n"
    "unit address=10.231.1.101 mac=02-7E-C1-00-00-10 base=10000 ports=1 name=Bravo description=\"Print Server\"\n";

TEST(KorrinLan, InstallWritesAListTheMonitorServesAndAJobReachesItsUnit) {
  plat::testing::test_lan lan({.units_a = 2});
  if (!lan.available()) GTEST_SKIP() << lan.message();
  ASSERT_TRUE(lan.up()) << lan.message();
  plat::testing::temp_machine machine;
  const std::string units = machine.scratch() + "/units";
  std::ofstream(units) << UNITS;
  plat::testing::background_program unit;
  const std::string ready = machine.scratch() + "/ready";
  ASSERT_TRUE(unit.start(lan.argv_in("ua", {bin_dir() + "/unitsim", "--jobs", machine.scratch() + "/jobs", "-q",
                                            "--units-file", units, "--ready-file", ready})));
  ASSERT_TRUE(plat::testing::wait_for_file(ready, 60000));

  // Printers named after their units.
  const auto named = run_program({bin_dir() + "/qreg", "write", "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", "Naming Mode", "3"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  // The product installed as a user installs it, from whatever folder the
  // shell is in (here one far longer than the list folder's 39 characters):
  // qinstall runs Korrin -install in the install folder.
  const std::string deep = machine.scratch() + "/a folder/deep below/the scratch folder/of this test";
  std::filesystem::create_directories(deep);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  const auto installed = run_program(lan.argv_in("ws", {bin_dir() + "/qinstall"}), "", 120);
  std::filesystem::current_path(before);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const auto stored = run_program({bin_dir() + "/qreg", "read", "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60",
                                   "Configuration File Directory"});
  EXPECT_EQ(stored.out, "C:\\Program Files\\IP-QLX\n") << stored.err;
  EXPECT_FALSE(std::filesystem::exists(deep + "/qlxconf.ini"));
  // discover -install ran there too, after Korrin.
  EXPECT_NE(installed.out.find("qinstall: ran discover -install\n"), std::string::npos) << installed.out;
  EXPECT_TRUE(std::filesystem::exists(machine.root() + "/C/Program Files/IP-QLX/ipunit.dat"));
  const std::string list = read_whole_file(machine.root() + "/C/Program Files/IP-QLX/qlxconf.ini");
  EXPECT_NE(list.find("Alpha-1 $10.231.1.100 $10001 $Parallel Port 1 $S##\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("Bravo $10.231.1.101 $10001 $Print Server $S##\r\n"), std::string::npos) << list;

  // The monitor serves every printer found.
  const auto ports = run_program({bin_dir() + "/qspool", "ports", "IP-QLX"});
  for (const char* port : {"Alpha-1\n", "Alpha-2\n", "Alpha-3\n", "Bravo\n"}) {
    EXPECT_NE(ports.out.find(port), std::string::npos) << port << ports.out << ports.err;
  }
  const auto added = run_program({bin_dir() + "/qspool", "printer", "add", "Lab", "Alpha-2"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::string job = machine.scratch() + "/job.txt";
  std::ofstream(job) << "a page for the second parallel port\n";
  const auto printed = run_program(lan.argv_in("ws", {bin_dir() + "/qspool", "print", "Lab", job}), "", 60);
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(machine.scratch() + "/jobs", error)) {
      if (entry.path().filename().string().find("10.231.1.100-10002-") == 0 && entry.path().extension() == ".job") {
        arrived = read_whole_file(entry.path().string()) == read_whole_file(job);
      }
    }
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(arrived);
}

}  // namespace
