// The gateway under a long load, for QUILLON_SOAK_SECONDS: ten browsers keep
// its ten connection slots busy fetching a unit's pages over SPX, and an
// eleventh connects again and again, dropped while every slot is taken and
// served when one comes free. Run under ThreadSanitizer (halt_on_error=1)
// it shows races; every response must be the page whole, the process must
// hold as many descriptors and threads after the load as before it, and the
// listener must still answer at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_app/gateway_listener.h"
#include "access_app/testing/gateway_fixture.h"
#include "platform/testing/loopback.h"
#include "soak/soak_support.h"

namespace {

using namespace gateway_testing;
using clock_type = std::chrono::steady_clock;
using unitsim::testing::wait_until;

constexpr const char* UNIT = "KSV_000123";
// Pages with links to rewrite, a form, frames, a redirect and a picture.
const std::vector<std::string> PAGES = {"index.htm", "status.htm", "form.htm", "frames.htm", "logo.gif", "plain.txt"};
// The eleventh browser's pause between its attempts.
constexpr auto ELEVENTH_PAUSE = std::chrono::milliseconds(100);

struct tally {
  std::uint64_t served = 0;   // the page whole
  std::uint64_t dropped = 0;  // closed without a reply
  std::uint64_t wrong = 0;    // anything else
};

class GatewaySoak : public ::testing::Test {
 protected:
  std::string request(const std::string& page) const {
    return browser_request("GET", gateway_.base() + UNIT + "/" + page);
  }

  // One request for `page`, counted in `counts`.
  void fetch(const std::string& page, tally& counts) {
    const std::string response = http_exchange(here_, gateway_.port(), request(page));
    if (response.empty()) {
      ++counts.dropped;
    } else if (response == expected_.at(page)) {
      ++counts.served;
    } else {
      ++counts.wrong;
      // The first wrong response is told; every browser stops then.
      if (!failed_.exchange(true)) {
        ADD_FAILURE() << page << " came back otherwise than when the gateway was idle:\n" << response.substr(0, 600);
      }
    }
  }

  plat::testing::temp_machine machine_;
  const std::string here_ = plat::testing::own_loopback_address();
  simulated_unit unit_{machine_, here_, UNIT};
  running_gateway gateway_{here_};
  std::map<std::string, std::string> expected_;  // each page as the idle gateway gives it
  std::atomic<bool> failed_{false};
};

int slots_in_use() {
  int count = 0;
  for (GatewayConnection& slot : connection_table) count += std::atomic_ref<int>(slot.in_use).load() != 0 ? 1 : 0;
  return count;
}

TEST_F(GatewaySoak, TenBrowsersAndAnEleventh) {
  ASSERT_TRUE(unit_.ready()) << "unitsim did not start";
  const auto seconds = soak::soak_seconds();
  for (const std::string& page : PAGES) {
    const std::string response = http_exchange(here_, gateway_.port(), request(page));
    ASSERT_EQ(response.rfind("HTTP/1.0 200", 0), 0u) << page << ":\n" << response.substr(0, 600);
    expected_[page] = response;
  }
  ASSERT_TRUE(wait_until([] { return running_gateway_threads() == 0; }));
  const soak::process_counts before = soak::steady_counts();

  const auto started = clock_type::now();
  const auto until = started + seconds;
  std::vector<tally> browsers(CONNECTION_SLOTS);
  tally eleventh;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < CONNECTION_SLOTS; ++i) {
      threads.emplace_back([&, i] {
        for (std::size_t n = static_cast<std::size_t>(i); clock_type::now() < until && !failed_; ++n) {
          fetch(PAGES[n % PAGES.size()], browsers[static_cast<std::size_t>(i)]);
        }
      });
    }
    threads.emplace_back([&] {
      for (std::size_t n = 0; clock_type::now() < until && !failed_; ++n) {
        fetch(PAGES[n % PAGES.size()], eleventh);
        std::this_thread::sleep_for(ELEVENTH_PAUSE);
      }
    });
  }
  const double ran = std::chrono::duration<double>(clock_type::now() - started).count();

  EXPECT_TRUE(wait_until([] { return running_gateway_threads() == 0 && slots_in_use() == 0; }))
      << running_gateway_threads() << " connection threads, " << slots_in_use() << " slots still in use";
  // The listener still answers.
  tally last;
  fetch("index.htm", last);
  EXPECT_EQ(last.served, 1u) << "the final fetch";
  EXPECT_TRUE(wait_until([] { return running_gateway_threads() == 0; }));
  // Each connection thread has had a registry connection of its own: the
  // ones in the slots, and as many again turned away or still ending.
  constexpr std::size_t POOLED = 2 * CONNECTION_SLOTS;
  const soak::process_counts after = soak::settled_counts(before, POOLED);
  EXPECT_TRUE(soak::nothing_more(before, after, POOLED))
      << "the gateway holds more than before the load: " << soak::describe(before, after);

  tally all;
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    EXPECT_GT(browsers[i].served, 0u) << "browser " << i + 1 << " was never served";
    all.served += browsers[i].served;
    all.dropped += browsers[i].dropped;
    all.wrong += browsers[i].wrong;
  }
  std::printf("soak gateway: %d browsers and an eleventh for %.0f s: the ten served %llu, dropped %llu, wrong %llu; "
              "the eleventh served %llu, dropped %llu, wrong %llu; final fetch %s\n",
              CONNECTION_SLOTS, ran, static_cast<unsigned long long>(all.served),
              static_cast<unsigned long long>(all.dropped), static_cast<unsigned long long>(all.wrong),
              static_cast<unsigned long long>(eleventh.served), static_cast<unsigned long long>(eleventh.dropped),
              static_cast<unsigned long long>(eleventh.wrong), last.served == 1 ? "served" : "FAILED");
  std::printf("soak gateway: gateway process %s\n", soak::describe(before, after).c_str());
}

}  // namespace
