// The table of connection slots, and connections run to their end.
#include "access_app/gateway_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access_app/testing/paired_connection.h"
#include "access_app/testing/scripted_clock.h"
#include "platform/clock.h"
#include "platform/testing/machine_setting.h"

namespace {

using gateway_testing::scripted_clock;

TEST(AllocConnection, HandsOutTenClearedSlotsAndThenNone) {
  GatewayConnection* taken[CONNECTION_SLOTS] = {};
  for (GatewayConnection*& slot : taken) {
    slot = alloc_connection();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->in_use, 1);
    EXPECT_EQ(slot->browser.socket, plat::INVALID_SOCKET);
    EXPECT_EQ(slot->unit.socket, plat::INVALID_SOCKET);
    EXPECT_EQ(slot->status, 0);
    std::strcpy(slot->unit.unit_name, "left over");
  }
  EXPECT_EQ(alloc_connection(), nullptr) << "the eleventh";

  taken[3]->in_use = 0;
  GatewayConnection* again = alloc_connection();
  EXPECT_EQ(again, taken[3]);
  EXPECT_STREQ(again->unit.unit_name, "") << "a slot is cleared when taken";
  std::memset(connection_table, 0, sizeof connection_table);
}

// A stalled browser or unit holds its connection only until a deadline:
// the request line and header are due 20 s after the accept, and a side
// waited on may stand still for 30 s; the machine settings change both.
TEST(RunConnection, AStalledSideEndsTheConnectionAtItsDeadline) {
  using namespace std::chrono_literals;
  using ms = std::chrono::milliseconds;
  const std::string request = "GET /KSV_000123/ HTTP/1.1\r\nHost: 10.0.0.5:34\r\n\r\n";
  struct row {
    const char* name;
    const char* request_timeout;  // the settings; "" leaves it unset
    const char* idle_timeout;
    std::string sent_at_once;     // what the browser sends at the accept
    int trickled_bytes;           // then one header byte a second, for this many seconds
    ms browser_closes;            // 0: never
    ms ends_from;                 // the connection ends in [ends_from, ends_from + 1 s) of the test clock
    bool unit_has_request;
  };
  const row rows[] = {
      {"request line then nothing", "", "", "GET /KSV_000123/ HTTP/1.1\r\n", 0, 0ms, 20s, false},
      {"request line then nothing, a request timeout of 9 s", "9000", "", "GET /KSV_000123/ HTTP/1.1\r\n", 0, 0ms,
       9s, false},
      {"header byte by byte", "", "", "GET /KSV_000123/ HTTP/1.1\r\n", 100, 0ms, 20s, false},
      {"header byte by byte, no request timeout: 30 s after the last byte", "0", "",
       "GET /KSV_000123/ HTTP/1.1\r\n", 40, 0ms, 70s, false},
      {"header byte by byte, no request timeout, an idle timeout of 12 s", "0", "12000",
       "GET /KSV_000123/ HTTP/1.1\r\n", 40, 0ms, 52s, false},
      // The request goes to the unit after the browser's half-second pause.
      {"a unit that never answers", "", "", request, 0, 0ms, 30500ms, true},
      {"a unit that never answers, an idle timeout of 12 s", "", "12000", request, 0, 0ms, 12500ms, true},
      {"a browser that closes while its unit never answers", "", "", request, 0, 8s, 8s, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    gateway_testing::paired_connection pair;
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    if (*r.request_timeout != '\0') plat::testing::set_machine_setting("Gateway Request Timeout", r.request_timeout);
    if (*r.idle_timeout != '\0') plat::testing::set_machine_setting("Gateway Idle Timeout", r.idle_timeout);
    ipx_present.store(1);
    std::vector<scripted_clock::action> script = {{0ms, [&] { pair.browser.send(r.sent_at_once); }}};
    for (int second = 1; second <= r.trickled_bytes; ++second) {
      script.push_back({std::chrono::seconds(second), [&] { pair.browser.send("x"); }});
    }
    if (r.browser_closes != 0ms) script.push_back({r.browser_closes, [&] { pair.browser.close(); }});
    scripted_clock clock(std::move(script));

    const plat::clock_time accepted = plat::clock_now();
    run_connection(pair.connection, accepted);
    const ms ended = std::chrono::duration_cast<ms>(plat::clock_now() - accepted);
    EXPECT_GE(ended, r.ends_from);
    EXPECT_LT(ended, r.ends_from + 1s);
    EXPECT_EQ(pair.connection.status, -1);
    EXPECT_EQ(pair.browser.received(), "") << "no reply";
    EXPECT_EQ(pair.unit.received(), r.unit_has_request ? "GET / HTTP/1.0\r\nHost: KSV_000123\r\n\r\n" : "");
  }
}

}  // namespace
