// Ten browser connections at once hold every connection slot while their
// unit stalls; an eleventh is dropped without a reply; then the unit lets
// go and every slot comes free. Several rounds, for the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "access_app/gateway_listener.h"
#include "access_app/testing/gateway_fixture.h"
#include "netware/testing/fake_ipx.h"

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
  const std::string here = ipx_testing::own_loopback_address();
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

}  // namespace
