// The gateway on the private LAN, as a user runs it: qgateway on the
// workstation finds an IPX unit of the units host by its broadcasts and
// serves port 34; curl and headless Chromium play the browser. A browser on
// another host is turned away, before its connection takes a slot, even on a
// workstation where any address can be bound (net.ipv4.ip_nonlocal_bind, as
// load balancers set it: a setting of the workstation's own namespace).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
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
constexpr const char* NONLOCAL_BIND = "/proc/sys/net/ipv4/ip_nonlocal_bind";

// What a file holds; "" when it cannot be read.
std::string file_text(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// How often `text` holds `part`.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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
    // Any address binds on the workstation, so that binding the peer's
    // address tells nothing about it.
    root_nonlocal_bind_ = file_text(NONLOCAL_BIND);
    plat::testing::run_program(lan_->argv_in("ws", {"/bin/sh", "-c", std::string("echo 1 >") + NONLOCAL_BIND}));
    trace_ = machine_->scratch() + "/gateway.trace";
    plat::testing::set_machine_setting("Trace", trace_);
    gateway_ = std::make_unique<plat::testing::background_program>();
    gateway_->start(lan_->argv_in("ws", {bin_dir() + "/qgateway", "--trace"}));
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

  static program_result curl(const std::string& host, const std::string& url,
                             const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--max-time", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url);
    return plat::testing::run_program(lan_->argv_in(host, argv));
  }
  static std::string nonlocal_bind_on_workstation() {
    return plat::testing::run_program(lan_->argv_in("ws", {"/bin/cat", NONLOCAL_BIND})).out;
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
  static std::string root_nonlocal_bind_;  // the setting outside the LAN, before the test
  static std::string trace_;               // the gateway's trace lines
};

std::unique_ptr<plat::testing::test_lan> GatewayLan::lan_;
std::unique_ptr<plat::testing::temp_machine> GatewayLan::machine_;
std::unique_ptr<plat::testing::background_program> GatewayLan::unit_;
std::unique_ptr<plat::testing::background_program> GatewayLan::gateway_;
std::string GatewayLan::root_nonlocal_bind_;
std::string GatewayLan::trace_;

TEST_F(GatewayLan, CurlOnTheWorkstationFollowsTheUnitsPagesAndOtherHostsGetNoReply) {
  const program_result index = curl("ws", BASE + "LabX-HTML/");
  ASSERT_EQ(index.exit_code, 0) << index.err;
  EXPECT_NE(index.out.find("<a href=\"" + BASE + "LabX/status.htm\">Status</a>"), std::string::npos) << index.out;
  EXPECT_EQ(curl("ws", BASE + "LabX/status.htm").out, "<html><body><p>LabX: ready</p></body></html>\r\n");

  EXPECT_EQ(nonlocal_bind_on_workstation(), "1\n") << "every address binds on the workstation";
  EXPECT_EQ(file_text(NONLOCAL_BIND), root_nonlocal_bind_) << "the machine's own setting is left alone";
  const program_result elsewhere = curl("ua", BASE + "LabX-HTML/");
  EXPECT_NE(elsewhere.exit_code, 0) << "a browser on another host gets no reply";
  EXPECT_EQ(elsewhere.out, "");
}

// Twenty connections from another host at once are each closed by the
// listener as it takes them: none starts a session (and so takes a slot and
// a thread), and a browser on the workstation is served.
TEST_F(GatewayLan, ConnectionsFromAnotherHostAreClosedBeforeTheyTakeASlot) {
  constexpr int FOREIGN = 20;
  constexpr const char* CLOSED = "connection from another host closed.";
  constexpr const char* SESSION = " starting.";
  const std::string before = file_text(trace_);
  const program_result foreign = plat::testing::run_program(lan_->argv_in(
      "ua", {"/bin/sh", "-c",
             "for i in $(seq " + std::to_string(FOREIGN) + "); do /usr/bin/curl -s --max-time 60 " + BASE +
                 "LabX-HTML/ & done; wait"}));
  EXPECT_EQ(foreign.out, "") << "no reply to another host";
  std::string after = file_text(trace_);
  for (int wait = 0; wait < 600 && count_of(after, CLOSED) < count_of(before, CLOSED) + FOREIGN; ++wait) {
    ::usleep(100000);
    after = file_text(trace_);
  }
  EXPECT_EQ(count_of(after, CLOSED), count_of(before, CLOSED) + FOREIGN);
  EXPECT_EQ(count_of(after, SESSION), count_of(before, SESSION)) << "no session for another host";

  EXPECT_EQ(curl("ws", BASE + "LabX/status.htm").out, "<html><body><p>LabX: ready</p></body></html>\r\n");
  EXPECT_EQ(count_of(file_text(trace_), SESSION), count_of(before, SESSION) + 1);
}

// A request that names another site, as a page of that site makes it once
// its name leads to the workstation, gets a short 400 reply.
TEST_F(GatewayLan, ARequestForAnotherSitesNameGetsABadRequestReply) {
  const program_result rebound =
      curl("ws", BASE + "LabX/status.htm", {"-H", "Host: rebound.example", "-w", "\n%{http_code}"});
  EXPECT_EQ(rebound.exit_code, 0) << rebound.err;
  EXPECT_TRUE(rebound.out.ends_with("</HTML>\r\n\n400")) << rebound.out;
  EXPECT_EQ(curl("ws", BASE + "LabX/status.htm", {"-H", "Host: localhost:34"}).out,
            "<html><body><p>LabX: ready</p></body></html>\r\n");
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
