/*
 * Answers refresh requests from one state word that goes from idle to searching to done and back
 * to idle. A request that finds it done takes it to idle and gets the redirect; one that finds it
 * idle starts the search; both steps are compare-exchanges, so one request wins each.
 */
#include "access_app/page_refresh.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "access_app/discover_strings.h"
#include "access_app/gateway_trace.h"
#include "access_app/list_page.h"
#include "access_app/local_pages.h"
#include "access_app/unit_lists_lock.h"
#include "access_app/unit_search.h"

std::atomic<int> refresh_state{REFRESH_IDLE};

namespace {

std::atomic<unit_search_service> refresh_search{search_units};

void detached_thread(void (*search)()) { std::thread(search).detach(); }

std::atomic<search_thread_start> start_search{detached_thread};

// Starts the search of a refresh that has just become REFRESH_SEARCHING;
// without a thread for it, the refresh is idle again.
void start_refresh_thread() {
  try {
    start_search.load()(refresh_thread);
  } catch (const std::system_error& error) {
    gateway_trace("page_refresh_reply():  cannot start the search thread: %s\n", error.what());
    // Left at REFRESH_SEARCHING with no thread to end it, the state would keep later requests
    // waiting for ever.
    refresh_state.store(REFRESH_IDLE);
  }
}

}  // namespace

void set_refresh_search(unit_search_service search) { refresh_search.store(search != nullptr ? search : search_units); }

void set_search_thread_start(search_thread_start start) {
  start_search.store(start != nullptr ? start : detached_thread);
}

void page_refresh_reply(char* text, int size) {
  std::string reply;
  int state = REFRESH_DONE;
  if (refresh_state.compare_exchange_strong(state, REFRESH_IDLE)) {
    reply = discover_strings().format(IDS_REFRESHED, std::string("/") + LIST_PAGE_NAME);
  } else {
    reply = discover_strings().load(IDS_REFRESHING);
    // The failed exchange above wrote the state it found into this variable, so the expected value
    // is set again.
    state = REFRESH_IDLE;
    if (refresh_state.compare_exchange_strong(state, REFRESH_SEARCHING)) start_refresh_thread();
  }
  std::snprintf(text, static_cast<std::size_t>(size), "%s", reply.c_str());
}

void refresh_thread() {
  {
    const std::unique_lock writer(unit_lists_lock);
    int ipx_count = 0;
    int ip_count = 0;
    refresh_search.load()(&ipx_count, &ip_count);
    make_pages(ip_count, ipx_count, help_page::keep);
  }
  // Stored last, after the page is written and the lock released, so the redirect leads to the new
  // page.
  refresh_state.store(REFRESH_DONE);
}
