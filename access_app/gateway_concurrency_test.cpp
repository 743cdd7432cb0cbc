// Ten browser connections at once hold every connection slot while their
// unit stalls; an eleventh is dropped without a reply; then the unit lets
// go and every slot comes free. Several rounds, for the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "access_app/gateway_listener.h"
#include "access_app/link_rewriter.h"
#include "access_app/testing/gateway_fixture.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/testing/loopback.h"

namespace {

using namespace gateway_testing;
using unitsim::testing::wait_until;

int slots_in_use() {
  int count = 0;
  for (GatewayConnection& slot : connection_table) count += std::atomic_ref<int>(slot.in_use).load() != 0 ? 1 : 0;
  return count;
}

TEST(GatewayThreads, TenConnectionsAtOnceAndTheEleventhDropped) {
  plat::testing::temp_machine machine;
  const std::string here = plat::testing::own_loopback_address();
  stalled_unit unit(here, "Stall");
  running_gateway gateway(here);
  const std::string request = browser_request("GET", gateway.base() + "Stall/");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> replies(CONNECTION_SLOTS, "not yet");
    std::vector<std::thread> browsers;
    for (int i = 0; i < CONNECTION_SLOTS; ++i) {
      browsers.emplace_back([&, i] { replies[i] = http_exchange(here, gateway.port(), request); });
    }
    ASSERT_TRUE(wait_until([&] { return unit.take() == CONNECTION_SLOTS; })) << "the requests never reached the unit";
    EXPECT_EQ(slots_in_use(), CONNECTION_SLOTS);

    EXPECT_EQ(http_exchange(here, gateway.port(), request), "") << "the eleventh connection";
    EXPECT_EQ(slots_in_use(), CONNECTION_SLOTS);

    unit.let_go();
    for (std::thread& browser : browsers) browser.join();
    for (const std::string& reply : replies) EXPECT_EQ(reply, "") << "a unit that closes before answering";
    EXPECT_TRUE(wait_until([] { return slots_in_use() == 0; }));
  }
}

// Connections capture the text after "Forms/" and use it for "previous
// page" links at the same time: every link gets one whole capture.
TEST(FormsTail, CapturesAndUsesAreWhole) {
  constexpr int THREADS = 4;
  std::vector<std::thread> threads;
  std::atomic<int> mixed{0};
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &mixed] {
      GatewayConnection connection{};
      std::strcpy(connection.local_address, "10.0.0.5");
      std::strcpy(connection.unit.unit_name, "U");
      const std::string tail(20, static_cast<char>('a' + t));
      for (int i = 0; i < 2000; ++i) {
        char line[HTML_LINE_SIZE];
        std::snprintf(line, sizeof line, "<form action=\"/Forms/%s\">", tail.c_str());
        rewrite_html_line(connection, line);
        std::snprintf(line, sizeof line, "<a href=\"x\">previous page</a>");
        rewrite_html_line(connection, line);
        // The value is http://10.0.0.5:34/U/ and a whole capture, then "x".
        const std::string value = std::string(line).substr(9 + 21, 20);
        if (value.find_first_not_of(value[0]) != std::string::npos) ++mixed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
