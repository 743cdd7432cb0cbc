// The gateway's reads and writes on socket pairs, with the test clock: a
// wait for data that is not there passes at once.
#include "access_app/connection_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "access_app/gateway_trace.h"
#include "access_app/testing/paired_connection.h"
#include "access_app/testing/scripted_clock.h"
#include "discovery/sap_servers.h"
#include "platform/trace.h"

namespace {

using namespace std::chrono_literals;
using gateway_testing::paired_connection;

// One read_line call and what comes before it. The line is compared only when the result is above
// zero.
struct read_step {
  std::string sent;  // what the peer sends before the call
  bool then_closes;
  int result;
  std::string line;
};

struct read_line_case {
  const char* name;
  std::vector<read_step> steps;
};

// The steps of a case share one connection, so what a call leaves unread or unfinished is there
// for the next. "GE" gives 0 and is kept, and the rest of the request then completes a line of 16
// characters.
TEST(ReadLine, AssemblesLinesAcrossCallsAndCutsThemAt511) {
  // 598 letters and the two characters of the line end make 600, which come back as 511 and 89.
  const std::string long_line = std::string(598, 'a') + "\r\n";
  const read_line_case cases[] = {
      {"a request line whose first two characters come first",
       {{"GE", false, 0, ""}, {"T / HTTP/1.0\r\n", false, 16, "GET / HTTP/1.0\r\n"}}},
      {"a 600-byte line comes as 511 characters and the rest",
       {{long_line, false, 511, long_line.substr(0, 511)}, {"", false, 89, long_line.substr(511)}}},
      {"a lone line feed starts the next line",
       {{"\nHost: x\r\n", false, 10, "\nHost: x\r\n"}}},
      {"the empty line of a header", {{"\r\nrest", false, 2, "\r\n"}}},
      {"one character and then nothing", {{"G", false, 0, ""}, {"", false, 0, ""}, {"ET\n", false, 4, "GET\n"}}},
      {"the peer closes in the middle of a line", {{"abc", true, -1, ""}}},
      {"the peer closes after a whole line", {{"ab\n", true, 3, "ab\n"}, {"", false, -1, ""}}},
  };
  for (const read_line_case& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    pair.connection.browser.long_wait_once = 1;
    for (const read_step& step : c.steps) {
      pair.browser.send(step.sent);
      // Bytes sent before the close are still read first: "ab\n" gives its 3 characters and the
      // loss shows in the next step, while "abc" has no line end and fails at once.
      if (step.then_closes) pair.browser.close();
      char line[GATEWAY_BUFFER_SIZE];
      const int result = read_line(pair.connection.browser, line);
      // Stops the test at the first wrong result, since later steps build on what this one left
      // behind.
      ASSERT_EQ(result, step.result) << "after sending \"" << step.sent << "\"";
      if (result > 0) {
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(result)), step.line);
      }
    }
  }
}

// The test clock, which first does `on_wait` when a wait for data begins.
class acting_clock : public plat::testing::manual_clock {
 public:
  std::function<void()> on_wait;
  bool wait_readable(int descriptor, std::chrono::milliseconds time) override {
    // The action is taken out before it runs, so it happens at the first wait and not at later
    // ones.
    if (on_wait) std::exchange(on_wait, nullptr)();
    return manual_clock::wait_readable(descriptor, time);
  }
};

// The close can reach get_buffer in two places: in the receives before any wait, or in the one
// after a wait. Both must give the ten bytes first and -1 on the next call.
TEST(GetBuffer, TenBytesAndACloseGiveTheBytesThenTheLoss) {
  for (const bool close_seen_after_a_wait : {false, true}) {
    SCOPED_TRACE(close_seen_after_a_wait ? "close seen after a wait" : "close seen at once");
    paired_connection pair;
    acting_clock clock;
    pair.browser.send("0123456789");
    if (close_seen_after_a_wait) {
      // Closing from inside the wait puts the close after the receive that found the socket empty,
      // an order that a close before the call could not bring about.
      clock.on_wait = [&] { pair.browser.close(); };
    } else {
      pair.browser.close();
    }
    // Larger than what was sent, so the call goes on looking for data after the ten bytes and
    // meets the close.
    char block[2048];
    ASSERT_EQ(get_buffer(pair.connection.browser, block, sizeof block), 10);
    EXPECT_EQ(std::string(block, 10), "0123456789");
    EXPECT_EQ(get_buffer(pair.connection.browser, block, sizeof block), -1);
  }
}

// The first call receives all eight bytes, hands out three and keeps five in the side's buffer.
// The second takes those five, finds the socket empty and returns them after a quiet wait. The
// third gives 0 and not -1, because the peer is still open.
TEST(GetBuffer, DeliversWhatIsWantedAndKeepsTheRest) {
  paired_connection pair;
  pair.browser.send("abcdefgh");
  char block[16];
  ASSERT_EQ(get_buffer(pair.connection.browser, block, 3), 3);
  EXPECT_EQ(std::string(block, 3), "abc");
  ASSERT_EQ(get_buffer(pair.connection.browser, block, 16), 5) << "what is left, then nothing within the wait";
  EXPECT_EQ(std::string(block, 5), "defgh");
  EXPECT_EQ(get_buffer(pair.connection.browser, block, 16), 0);
  EXPECT_EQ(pair.connection.browser.data_seen, 1);
}

// The recorded sleeps show which wait was chosen: 5 s for the first empty read, 0.5 s for the
// second.
TEST(GetChar, TheFirstWaitIsLongOnceAndDataEndsIt) {
  paired_connection pair;
  ConnectionSide& browser = pair.connection.browser;
  browser.long_wait_once = 1;
  char byte = 0;
  EXPECT_EQ(get_char(browser, &byte), -1);
  EXPECT_EQ(get_char(browser, &byte), -1);
  EXPECT_EQ(pair.clock.sleeps(), (std::vector<std::chrono::milliseconds>{5000ms, 500ms}));

  paired_connection fresh;
  fresh.connection.unit.long_wait_once = 1;
  // This byte is there before any wait, so get_char takes it at once and clears long_wait_once.
  // The next, empty read therefore sleeps 500 ms and not 5 s.
  fresh.unit.send("x");
  EXPECT_EQ(get_char(fresh.connection.unit, &byte), 0);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(get_char(fresh.connection.unit, &byte), -1);
  EXPECT_EQ(fresh.clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms})) << "data cleared the long wait";

  fresh.unit.close();
  EXPECT_EQ(get_char(fresh.connection.unit, &byte), 1) << "the peer closed";
}

// A put of 600 bytes fills the buffer once: 512 go out and 88 stay buffered until the flush.
TEST(PutBuffer, SendsWhenTheBufferIsFullAndKeepsTheRestUntilAFlush) {
  paired_connection pair;
  const std::string data(600, 'd');
  ASSERT_EQ(put_buffer(pair.connection.browser, data.data(), 600), 0);
  EXPECT_EQ(pair.browser.received().size(), 512u);
  EXPECT_EQ(pair.connection.browser.send_count, 88);
  ASSERT_EQ(flush_buffer(pair.connection.browser), 0);
  EXPECT_EQ(pair.browser.received().size(), 88u);
  EXPECT_EQ(pair.connection.browser.send_count, 0);

  pair.browser.close();
  // One byte fits the buffer, so put_buffer does not touch the socket and succeeds. The closed
  // peer is noticed at the flush.
  ASSERT_EQ(put_buffer(pair.connection.browser, "x", 1), 0);
  EXPECT_EQ(flush_buffer(pair.connection.browser), 1) << "a send to a closed peer fails";
}

// A peer that takes nothing for the idle limit fails the flush; one that
// takes its bytes now and then keeps the flush going for as long as it
// needs.
TEST(FlushBuffer, APeerThatStandsStillForTheIdleLimitFailsIt) {
  const std::string block(GATEWAY_BUFFER_SIZE, 'b');
  constexpr int BLOCKS = 2048;  // 1 MiB: several times what the socket holds
  for (const bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "the browser reads every 20 s" : "the browser reads nothing");
    paired_connection pair;
    std::string arrived;
    std::vector<gateway_testing::scripted_clock::action> script;
    // Without reading, the script stays empty. With it, the peer makes room every 20 s, within the
    // idle limit of 30 s, so the deadline is renewed before it passes.
    for (int second = 20; reads && second <= 2000; second += 20) {
      script.push_back({std::chrono::seconds(second), [&] { arrived += pair.browser.received(); }});
    }
    gateway_testing::scripted_clock clock(std::move(script));
    ConnectionSide& browser = pair.connection.browser;
    // The zero request limit sets no request deadline, which leaves the idle limit as the one
    // thing that can end a wait for good.
    set_wait_deadlines(pair.connection, plat::clock_now(), 0ms, 30s);
    int blocks = 0;
    while (blocks < BLOCKS && put_buffer(browser, block.data(), GATEWAY_BUFFER_SIZE) == 0) ++blocks;
    if (reads) {
      EXPECT_EQ(blocks, BLOCKS);
      // Shows that the limit applies to each standstill and not to the whole transfer.
      EXPECT_GT(plat::clock_now().time_since_epoch(), 30s) << "longer than the idle limit in all";
      // Collects what was still in the socket after the last scripted read, so that the total can
      // be compared.
      arrived += pair.browser.received();
      EXPECT_EQ(arrived.size(), static_cast<std::size_t>(BLOCKS) * GATEWAY_BUFFER_SIZE);
    } else {
      EXPECT_LT(blocks, BLOCKS);
      // Every byte it took went at once; the last wait ends at the limit.
      EXPECT_EQ(plat::clock_now().time_since_epoch(), 30s);
    }
  }
}

// With nothing buffered the send loop has no work, so a failure can come only from the connection
// attempt before it. The unit list is emptied to make the lookup of the name fail, and the single
// trace shows that flush_buffer stopped there.
TEST(FlushBuffer, TheUnitSideConnectsAtItsFirstFlushEvenWithNothingBuffered) {
  paired_connection pair;
  std::vector<std::string> traces;
  plat::set_trace_sink([&](const char*, int, const char* text) { traces.emplace_back(text); });
  set_gateway_tracing(true);
  sap_server_count = 0;
  pair.connection.unit.connected = 0;
  std::strcpy(pair.connection.unit.unit_name, "Nobody");
  EXPECT_EQ(flush_buffer(pair.connection.unit), 1);
  set_gateway_tracing(false);
  // The sink refers to the local `traces`, so it must be taken away before the test returns.
  plat::set_trace_sink(nullptr);
  EXPECT_EQ(traces, std::vector<std::string>{"connect_to_unit():  Did not find unit Nobody in list.\n"});
}

}  // namespace
