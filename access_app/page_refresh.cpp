#include "access_app/page_refresh.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "access_app/discover_strings.h"
#include "access_app/list_page.h"
#include "access_app/local_pages.h"
#include "access_app/unit_lists_lock.h"
#include "access_app/unit_search.h"

std::atomic<int> refresh_state{REFRESH_IDLE};

namespace {

std::atomic<unit_search_service> refresh_search{search_units};

}  // namespace

void set_refresh_search(unit_search_service search) { refresh_search.store(search != nullptr ? search : search_units); }

void page_refresh_reply(char* text, int size) {
  std::string reply;
  int state = REFRESH_DONE;
  if (refresh_state.compare_exchange_strong(state, REFRESH_IDLE)) {
    reply = discover_strings().format(IDS_REFRESHED, std::string("/") + LIST_PAGE_NAME);
  } else {
    reply = discover_strings().load(IDS_REFRESHING);
    state = REFRESH_IDLE;
    if (refresh_state.compare_exchange_strong(state, REFRESH_SEARCHING)) std::thread(refresh_thread).detach();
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
  refresh_state.store(REFRESH_DONE);
}
