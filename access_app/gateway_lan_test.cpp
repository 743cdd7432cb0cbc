// The gateway on the private LAN, as a user runs it: qgateway on the
// workstation finds an IPX unit of the units host by its broadcasts and
// serves port 34; curl and headless Chromium play the browser. A browser on
// another host is turned away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/lan.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "platform/testing/unprivileged.h"

namespace {

using plat::testing::bin_dir;
using plat::testing::program_result;

const std::string BASE = std::string("http://") + plat::testing::lan_workstation + ":34/";
constexpr const char* CHROMIUM = "/usr/bin/chromium";

class GatewayLan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lan_ = std::make_unique<plat::testing::test_lan>(plat::testing::lan_options{.units_a = 1});
    if (!lan_->available() || !lan_->up()) return;
    machine_ = std::make_unique<plat::testing::temp_machine>();
    // The workstation's name resolves to its LAN address, as on a real one.
    plat::testing::set_machine_setting("Host Name", plat::testing::lan_workstation);

    const std::string units = machine_->scratch() + "/units";
    std::ofstream(units) << "unit address=" << lan_->unit_a(0)
                         << " protocols=ipx name=LabX tlm-socket=0x4001 http-socket=0x4002\n";
    const std::string ready = machine_->scratch() + "/ready";
    unit_ = std::make_unique<plat::testing::background_program>();
    unit_->start(lan_->argv_in("ua", {bin_dir() + "/unitsim", "-q", "--jobs", machine_->scratch() + "/jobs",
                                      "--units-file", units, "--ready-file", ready}));
    // An IPX-only unit has no printer ports: its ready file stays empty.
    for (int wait = 0; wait < 600 && !std::filesystem::exists(ready); ++wait) ::usleep(100000);
    gateway_ = std::make_unique<plat::testing::background_program>();
    gateway_->start(lan_->argv_in("ws", {bin_dir() + "/qgateway"}));
    // The gateway serves once its IPX search is over.
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (curl("ws", BASE + "$$Refresh$").exit_code != 7) break;  // 7: nobody listens yet
      ::usleep(500000);
    }
  }
  static void TearDownTestSuite() {
    gateway_.reset();
    unit_.reset();
    machine_.reset();
    lan_.reset();
  }
  void SetUp() override {
    if (!lan_->available()) GTEST_SKIP() << lan_->message();
    ASSERT_TRUE(lan_->up()) << lan_->message();
  }

  static program_result curl(const std::string& host, const std::string& url) {
    return plat::testing::run_program(lan_->argv_in(host, {"/usr/bin/curl", "-s", "--max-time", "60", url}));
  }
  // The page as headless Chromium on the workstation has built it.
  static program_result chromium_dom(const std::string& url) {
    return plat::testing::run_program(lan_->argv_in(
        "ws", {CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + machine_->scratch() + "/chromium", "--dump-dom", url}));
  }

  static std::unique_ptr<plat::testing::test_lan> lan_;
  static std::unique_ptr<plat::testing::temp_machine> machine_;
  static std::unique_ptr<plat::testing::background_program> unit_;
  static std::unique_ptr<plat::testing::background_program> gateway_;
};

std::unique_ptr<plat::testing::test_lan> GatewayLan::lan_;
std::unique_ptr<plat::testing::temp_machine> GatewayLan::machine_;
std::unique_ptr<plat::testing::background_program> GatewayLan::unit_;
std::unique_ptr<plat::testing::background_program> GatewayLan::gateway_;

TEST_F(GatewayLan, CurlOnTheWorkstationFollowsTheUnitsPagesAndOtherHostsGetNoReply) {
  const program_result index = curl("ws", BASE + "LabX-HTML/");
  ASSERT_EQ(index.exit_code, 0) << index.err;
  EXPECT_NE(index.out.find("<a href=\"" + BASE + "LabX/status.htm\">Status</a>"), std::string::npos) << index.out;
  EXPECT_EQ(curl("ws", BASE + "LabX/status.htm").out, "<html><body><p>LabX: ready</p></body></html>\r\n");

  const program_result elsewhere = curl("ua", BASE + "LabX-HTML/");
  EXPECT_NE(elsewhere.exit_code, 0) << "a browser on another host gets no reply";
  EXPECT_EQ(elsewhere.out, "");
}

TEST_F(GatewayLan, HeadlessChromiumFollowsAGatewayLinkIntoTheUnitsPages) {
  if (::access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no " << CHROMIUM << " (scripts/setup.sh installs it)";
  const program_result index = chromium_dom(BASE + "LabX-HTML/");
  ASSERT_EQ(index.exit_code, 0) << index.err;
  std::smatch link;
  ASSERT_TRUE(std::regex_search(index.out, link, std::regex("href=\"(" + BASE + "LabX/status\\.htm)\"")))
      << index.out;
  const program_result status = chromium_dom(link[1].str());
  EXPECT_NE(status.out.find("LabX: ready"), std::string::npos) << status.out << status.err;
}

// qgateway as a user without root runs it, on a LAN of its own: user nobody
// on the workstation binds port 34 through the bind helper (a copy of the
// build's with its capability, as the installation gives it) and answers a
// browser on the workstation.
TEST(GatewayLanWithoutRoot, ServesPort34ThroughTheBindHelper) {
  plat::testing::temp_machine machine;
  const std::string helpers = machine.root() + "/helpers";
  const plat::testing::capable_bind_helper helper(helpers);
  if (!helper.ready()) GTEST_SKIP() << helper.message();
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> help = as_nobody;
  help.insert(help.end(), {bin_dir() + "/qgateway", "--help"});
  if (plat::testing::run_program(help).err.find("usage: qgateway") != 0) {
    GTEST_SKIP() << "user nobody cannot run the build's programs in " << bin_dir();
  }
  plat::testing::test_lan lan;
  if (!lan.available()) GTEST_SKIP() << lan.message();
  ASSERT_TRUE(lan.up()) << lan.message();
  plat::testing::set_machine_setting("Bind Helper", helper.path());
  ASSERT_TRUE(plat::testing::give_machine_to_nobody(machine, helpers));

  std::vector<std::string> gateway_argv = as_nobody;
  gateway_argv.push_back(bin_dir() + "/qgateway");
  plat::testing::background_program gateway;
  ASSERT_TRUE(gateway.start(lan.argv_in("ws", gateway_argv)));
  const std::string refresh = "http://127.0.0.1:34/$$Refresh$";
  const auto curl = [&] {
    return plat::testing::run_program(lan.argv_in("ws", {"/usr/bin/curl", "-s", "--max-time", "60", refresh}));
  };
  // The gateway serves once its IPX search is over.
  program_result reply = curl();
  for (int attempt = 0; reply.exit_code == 7 && attempt < 120; ++attempt) {  // 7: nobody listens yet
    ::usleep(500000);
    reply = curl();
  }
  EXPECT_EQ(reply.exit_code, 0) << reply.err;
  EXPECT_NE(reply.out.find("Refreshing printer list."), std::string::npos) << reply.out;
}

}  // namespace
