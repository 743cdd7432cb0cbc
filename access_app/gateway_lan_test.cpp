// The gateway on the private LAN, as a user runs it: qgateway on the
// workstation finds an IPX unit of the units host by its broadcasts and
// serves port 34; curl plays the browser. A browser on another host is
// turned away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/lan.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using plat::testing::bin_dir;

TEST(GatewayLan, ABrowserOnTheWorkstationReachesTheIpxUnitsPagesOnPort34) {
  plat::testing::test_lan lan({.units_a = 1});
  if (!lan.available()) GTEST_SKIP() << lan.message();
  ASSERT_TRUE(lan.up()) << lan.message();
  plat::testing::temp_machine machine;
  // The workstation's name resolves to its LAN address, as on a real one.
  plat::testing::set_machine_setting("Host Name", plat::testing::lan_workstation);
  // The LAN's interfaces have no broadcast address of their own: IPX
  // broadcasts are sent to segment A's.
  plat::testing::set_machine_setting("IPX Broadcast", plat::testing::lan_broadcast_a);

  const std::string units = machine.scratch() + "/units";
  std::ofstream(units) << "unit address=" << lan.unit_a(0)
                       << " protocols=ipx name=LabX tlm-socket=0x4001 http-socket=0x4002\n";
  const std::string ready = machine.scratch() + "/ready";
  plat::testing::background_program unit;
  ASSERT_TRUE(unit.start(lan.argv_in("ua", {bin_dir() + "/unitsim", "-q", "--jobs", machine.scratch() + "/jobs",
                                            "--units-file", units, "--ready-file", ready})));
  // An IPX-only unit has no printer ports: its ready file stays empty.
  for (int wait = 0; wait < 600 && !std::filesystem::exists(ready); ++wait) ::usleep(100000);
  ASSERT_TRUE(std::filesystem::exists(ready)) << "unitsim never got ready";
  plat::testing::background_program gateway;
  ASSERT_TRUE(gateway.start(lan.argv_in("ws", {bin_dir() + "/qgateway"})));

  const std::string base = std::string("http://") + plat::testing::lan_workstation + ":34/";
  const auto curl = [&](const std::string& host, const std::string& url) {
    return plat::testing::run_program(lan.argv_in(host, {"/usr/bin/curl", "-s", "--max-time", "60", url}));
  };
  // The gateway serves once its IPX search is over.
  plat::testing::program_result index;
  for (int attempt = 0; attempt < 120; ++attempt) {
    index = curl("ws", base + "LabX-HTML/");
    if (index.exit_code != 7) break;  // 7: nobody listens yet
    ::usleep(500000);
  }
  ASSERT_EQ(index.exit_code, 0) << index.err;
  EXPECT_NE(index.out.find("<a href=\"" + base + "LabX/status.htm\">Status</a>"), std::string::npos) << index.out;

  const auto status = curl("ws", base + "LabX/status.htm");
  EXPECT_EQ(status.out, "<html><body><p>LabX: ready</p></body></html>\r\n");

  const auto elsewhere = curl("ua", base + "LabX-HTML/");
  EXPECT_NE(elsewhere.exit_code, 0) << "a browser on another host gets no reply";
  EXPECT_EQ(elsewhere.out, "");
  EXPECT_EQ(gateway.stop(), 128 + SIGTERM);
}

}  // namespace
