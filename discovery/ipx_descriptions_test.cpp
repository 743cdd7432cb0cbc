// Description threads against TALMIR services of the test's own loopback
// node.
#include "discovery/ipx_descriptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ipx/testing/fake_ipx.h"
#include "platform/testing/loopback.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace std::chrono_literals;
using namespace ipx_testing;
using plat::testing::set_machine_setting;

constexpr std::uint16_t TLM = 0x9001;

class IpxDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Count and limit are globals that outlive a test, and the limit never rises by itself, so a
    // test that lowers it would otherwise slow the ones after it.
    ipx_running_threads = 0;
    ipx_thread_limit = DESCRIPTION_THREAD_LIMIT;
    ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  }
  void TearDown() override { plat::wsa_cleanup(); }

  // `count` entries whose TALMIR service is at `tlm` on this node.
  void list_units(int count, std::uint16_t tlm) {
    for (int i = 0; i < count; ++i) {
      append_sap_server(i, ("U" + std::to_string(i)).c_str());
      sap_servers[i].address = ipx_address(here_, 0x9081);
      // The entries hold sockets in network byte order, while the tests name them in host order.
      sap_servers[i].tlm_socket = htons(tlm);
    }
  }

  plat::testing::temp_machine machine_;
  const std::string here_ = plat::testing::own_loopback_address();
};

TEST(IpxThreadLimit, LoweredBelowTheRunningThreadsOnlyWhenManyRun) {
  struct row {
    int running;
    int limit;
    int lowered;
  };
  // The rows sit on both edges of the rule: 6 is the fewest that lowers and 5 does not; 11 running
  // lowers a limit of 12 to 10, but leaves a limit of 11 alone because it is not below it.
  const row rows[] = {{12, 40, 11}, {6, 40, 5}, {5, 40, 40}, {40, 40, 40}, {41, 40, 40}, {11, 11, 11}, {11, 12, 10}};
  for (const row& r : rows) {
    EXPECT_EQ(lowered_thread_limit(r.running, r.limit), r.lowered) << r.running << " of " << r.limit;
  }
}

TEST_F(IpxDescriptions, UnitsThatDoNotAnswerKeepPrintServer) {
  const stream_responder unit(here_, TLM, description_answer(1, 2, "Pravin 2000"), 0ms);
  // A listener of this host that a connection to 0.0.0.0 would reach.
  const stream_responder local("127.0.0.1", 0, description_answer(0, 0, "Local listener"), 0ms);
  ASSERT_TRUE(unit.listening() && local.listening());
  struct row {
    const char* name;
    std::uint16_t tlm;
    bool addressed;  // false: a TALMIR service only, no address known
    const char* description;
  };
  const row rows[] = {{"answers", TLM, true, "Pravin 2000"},
                      {"no TALMIR socket", 0, true, "Print Server"},
                      {"nobody listens", TLM + 1, true, "Print Server"},
                      {"no address: node of zeros", local.socket(), false, "Print Server"}};
  for (const row& r : rows) {
    list_units(1, r.tlm);
    // The TALMIR socket stays set, so the connection is really tried; reaching the local listener
    // would show as "Local listener" in the description.
    if (!r.addressed) sap_servers[0].address = plat::ipx_sockaddr{};
    // Stands in for the count that describe_sap_servers adds before it starts a thread. The 0
    // expected afterwards shows that every way out of the description, early or late, takes it off
    // again.
    ipx_running_threads = 1;
    ipx_describe_unit(&sap_servers[0]);
    EXPECT_STREQ(sap_servers[0].description, r.description) << r.name;
    EXPECT_EQ(ipx_running_threads, 0) << r.name;
  }
}

TEST_F(IpxDescriptions, NoMoreThanTheLimitRunAtOnce) {
  // The 300 ms delay keeps each thread busy long enough for many to overlap, so that 45 entries
  // press against the limit of 40.
  const stream_responder unit(here_, TLM, description_answer(0, 0, "Pravin 200"), 300ms);
  ASSERT_TRUE(unit.listening());
  list_units(DESCRIPTION_THREAD_LIMIT + 5, TLM);
  describe_sap_servers(DESCRIPTION_THREAD_LIMIT + 5);
  EXPECT_EQ(ipx_running_threads, 0);
  EXPECT_LE(unit.peak(), DESCRIPTION_THREAD_LIMIT);
  EXPECT_EQ(unit.answered(), DESCRIPTION_THREAD_LIMIT + 5);
  for (int i = 0; i < DESCRIPTION_THREAD_LIMIT + 5; ++i) EXPECT_STREQ(sap_servers[i].description, "Pravin 200") << i;
}

TEST_F(IpxDescriptions, RunningOutOfBuffersLowersTheLimitForGood) {
  const stream_responder unit(here_, TLM, description_answer(0, 0, "Pravin 200"), 300ms);
  ASSERT_TRUE(unit.listening());
  // Eleven SPX sockets held, and this thread the twelfth to run: its
  // socket fails with WSAENOBUFS until one is given back.
  set_machine_setting("SPX Sockets", "11");
  std::vector<plat::SOCKET> held;
  for (int i = 0; i < 11; ++i) held.push_back(plat::ws_socket(plat::WS_AF_IPX, SOCK_STREAM, plat::NSPROTO_SPX));
  ASSERT_NE(held.back(), plat::INVALID_SOCKET);
  list_units(1, TLM);
  // With 12 counted as running, more than 5 and below 40, the first failure lowers the limit to 12
  // - 1 = 11. Later failures find 12 no longer below the limit and change nothing.
  ipx_running_threads = 12;
  std::thread twelfth(ipx_describe_unit, &sap_servers[0]);
  while (ipx_thread_limit == DESCRIPTION_THREAD_LIMIT) std::this_thread::yield();
  // The sockets are given back only once the limit has fallen; earlier, the thread might get its
  // socket without ever meeting the error.
  for (const plat::SOCKET s : held) plat::ws_closesocket(s);
  twelfth.join();
  EXPECT_EQ(ipx_thread_limit, 11);
  EXPECT_STREQ(sap_servers[0].description, "Pravin 200") << "asked once a socket was free";

  // The thread took one off the 12, leaving 11 that no thread stands behind. Left so,
  // describe_sap_servers would find 11 at a limit of 11 and wait forever.
  ipx_running_threads = 0;
  set_machine_setting("SPX Sockets", "0");
  list_units(20, TLM);
  describe_sap_servers(20);
  EXPECT_LE(unit.peak(), 11);
  EXPECT_EQ(ipx_thread_limit, 11);
}

}  // namespace
