/*
 * Drives the refresh service through refresh_reply, with a search that spins until the test
 * releases it, so that the searching state lasts as long as needed. The state word, the flags and
 * counters, and the installed functions outlive a test, so the later tests reset them first and
 * each test puts the default functions back at its end. The search thread is detached and cannot
 * be joined; the tests wait for its final state instead.
 */
#include "access_app/page_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "access_app/discover_strings.h"
#include "access_app/list_page.h"
#include "access_app/refresh_reply.h"
#include "dialogs/application.h"
#include "platform/drives.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"
#include "platform/winsock.h"

namespace {

// Atomic, since the search thread and the test thread both use them.
std::atomic<int> searches{0};
std::atomic<bool> search_may_end{false};

// A search that finds nothing, once the test lets it end.
void held_search(int* ipx_count, int* ip_count) {
  ++searches;
  while (!search_may_end.load()) std::this_thread::yield();
  *ipx_count = 0;
  *ip_count = 0;
}

std::atomic<int> failed_starts{0};

// A thread start that fails as std::thread's does when no thread can be had.
void failing_start(void (*)()) {
  ++failed_starts;
  // Thrown on the asking thread, inside the try block of start_refresh_thread.
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::string reply() {
  char text[1000];
  refresh_reply(text, sizeof text);
  return text;
}

// Spins without a time limit: search_may_end must be set first, and no reply may take the done
// state away meanwhile.
void wait_for_done() {
  while (refresh_state.load() != REFRESH_DONE) std::this_thread::yield();
}

TEST(PageRefresh, SearchThenPollThenRedirectThenSearchAgain) {
  plat::testing::temp_machine machine;
  plat::testing::scripted_message_boxes boxes;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  plat::testing::set_machine_setting("Host Name", "localhost");
  page_path = "C:\\kav-disc.htm";
  help_path = "C:\\kavhelp.htm";
  set_refresh_search(held_search);
  set_refresh_reply(page_refresh_reply);

  const std::string waiting = discover_strings().load(IDS_REFRESHING);
  const std::string redirect = "HTTP/1.0 200\nLocation: /$$List$\n\n";

  EXPECT_EQ(reply(), waiting);
  EXPECT_EQ(reply(), waiting) << "asked again while the search runs";
  EXPECT_EQ(refresh_state.load(), REFRESH_SEARCHING);
  search_may_end = true;
  wait_for_done();
  EXPECT_EQ(searches.load(), 1) << "one search for both requests";
  // The page can be read as soon as the state is done, because the search stores that state after
  // writing it.
  EXPECT_NE(plat::testing::read_whole_file(plat::host_path(page_path)).find("No Printers Found"), std::string::npos);

  // This request takes the state back to idle, so the redirect is given once for each search.
  const std::string done = reply();
  EXPECT_EQ(done.rfind(redirect, 0), 0u) << done;
  EXPECT_NE(done.find("<A HREF=\"/$$List$\">Refresh Complete."), std::string::npos);
  EXPECT_EQ(refresh_state.load(), REFRESH_IDLE);

  search_may_end = false;
  EXPECT_EQ(reply(), waiting) << "the next request searches anew";
  search_may_end = true;
  wait_for_done();
  EXPECT_EQ(searches.load(), 2);
  EXPECT_TRUE(boxes.shown().empty());
  set_refresh_reply(nullptr);
  set_refresh_search(nullptr);
}

TEST(PageRefresh, ConcurrentRequestsStartOneSearch) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  plat::testing::set_machine_setting("Host Name", "localhost");
  page_path = "C:\\kav-disc.htm";
  searches = 0;
  search_may_end = false;
  // The test before ends in REFRESH_DONE, with which one asker would get the redirect.
  refresh_state = REFRESH_IDLE;
  set_refresh_search(held_search);
  set_refresh_reply(page_refresh_reply);
  std::thread askers[8];
  for (std::thread& asker : askers) asker = std::thread([] { reply(); });
  for (std::thread& asker : askers) asker.join();
  // Fatal, because with no search running wait_for_done would never return. One asker's exchange
  // from idle succeeds; the other seven find the state searching, where the held search keeps it.
  ASSERT_EQ(refresh_state.load(), REFRESH_SEARCHING);
  search_may_end = true;
  wait_for_done();
  EXPECT_EQ(searches.load(), 1);
  set_refresh_reply(nullptr);
  set_refresh_search(nullptr);
}

TEST(PageRefresh, ASearchThatCannotStartLeavesTheRefreshIdle) {
  plat::testing::temp_machine machine;
  plat::testing::scripted_message_boxes boxes;
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  plat::testing::set_machine_setting("Host Name", "localhost");
  page_path = "C:\\kav-disc.htm";
  searches = 0;
  failed_starts = 0;
  search_may_end = false;
  refresh_state = REFRESH_IDLE;
  set_refresh_search(held_search);
  set_refresh_reply(page_refresh_reply);
  set_search_thread_start(failing_start);
  const std::string waiting = discover_strings().load(IDS_REFRESHING);

  for (int request = 1; request <= 2; ++request) {
    EXPECT_EQ(reply(), waiting) << request;
    EXPECT_EQ(failed_starts.load(), request) << "each request tries to start the search";
    // The start fails before the reply returns, so the state is already idle again here.
    ASSERT_EQ(refresh_state.load(), REFRESH_IDLE) << request;
  }

  set_search_thread_start(nullptr);
  EXPECT_EQ(reply(), waiting);
  ASSERT_EQ(refresh_state.load(), REFRESH_SEARCHING) << "a thread to be had, the next request starts the search";
  search_may_end = true;
  wait_for_done();
  // The two failed starts never called held_search, so the count is one and not three.
  EXPECT_EQ(searches.load(), 1) << "the search that started ran";
  EXPECT_TRUE(boxes.shown().empty());
  set_refresh_reply(nullptr);
  set_refresh_search(nullptr);
}

}  // namespace
