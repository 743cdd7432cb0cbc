// Ten browser connections at once hold every connection slot while their
// unit stalls; an eleventh is dropped without a reply; then the unit lets
// go and every slot comes free. Several rounds, for the thread sanitizer.
// Ten clients that stall hold their slots only until their deadlines pass,
// on the test clock; then an eleventh browser is served.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "access_app/gateway_listener.h"
#include "access_app/link_rewriter.h"
#include "access_app/refresh_reply.h"
#include "access_app/testing/gateway_fixture.h"
#include "access_app/testing/paced_clock.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/clock.h"
#include "platform/testing/loopback.h"
#include "platform/unique_descriptor.h"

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

// Whether the gateway has ended the connection: its end or its reset came.
bool ended_by_gateway(int fd, int flags) {
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, flags);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

TEST(GatewayThreads, StalledClientsGiveTheirSlotsBackAtTheirDeadlines) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    std::string sent;
    bool trickles;  // then one header byte a second, until the gateway ends it
    std::chrono::milliseconds deadline;  // the last of them ends no sooner
    bool reaches_unit;
  } kinds[] = {
      {"request line then nothing", "GET /Stall/ HTTP/1.1\r\n", false, 20s, false},
      {"header byte by byte", "GET /Stall/ HTTP/1.1\r\nX-Slow: ", true, 20s, false},
      {"a unit that never answers", "GET /Stall/ HTTP/1.1\r\n\r\n", false, 30s, true},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    plat::testing::temp_machine machine;
    const std::string here = plat::testing::own_loopback_address();
    stalled_unit unit(here, "Stall");
    paced_clock clock;
    running_gateway gateway(here);

    std::vector<plat::unique_fd> clients;
    for (int i = 0; i < CONNECTION_SLOTS; ++i) {
      clients.push_back(connect_to(here, gateway.port()));
      ::send(clients.back().get(), kind.sent.data(), kind.sent.size(), MSG_NOSIGNAL);
    }
    std::atomic<int> ended{0};
    std::atomic<bool> give_up{false};
    std::vector<std::thread> stalls;
    for (const plat::unique_fd& client : clients) {
      stalls.emplace_back([&, fd = client.get()] {
        if (kind.trickles) {
          while (!give_up && !ended_by_gateway(fd, MSG_DONTWAIT)) {
            ::send(fd, "x", 1, MSG_NOSIGNAL);
            plat::clock_sleep(1s);
          }
        }
        if (ended_by_gateway(fd, 0)) ++ended;
      });
    }
    const bool all_ended = wait_until([&] { return ended.load() == CONNECTION_SLOTS; });
    EXPECT_TRUE(all_ended) << ended.load() << " of the stalled connections ended";
    give_up = true;
    for (const plat::unique_fd& client : clients) ::shutdown(client.get(), SHUT_RDWR);
    for (std::thread& stall : stalls) stall.join();
    if (!all_ended) continue;
    EXPECT_GE(plat::clock_now().time_since_epoch(), kind.deadline);
    EXPECT_EQ(unit.take() > 0, kind.reaches_unit);

    const std::string refresh = browser_request("GET", gateway.base() + "$$Refresh$");
    EXPECT_TRUE(wait_until([&] { return http_exchange(here, gateway.port(), refresh) == REFRESH_RUNNING_REPLY; }))
        << "an eleventh browser";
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
