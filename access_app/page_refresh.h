// The refresh service behind the list page's "[Update Server List]" link:
// the first request starts a background search and is told to ask again;
// once the search has rewritten the page, the next request is sent to it
// (the gateway serves it as "$$List$").
//
// Threads: refresh_state is one atomic word; its test and change in
// page_refresh_reply is one step, and it is REFRESH_SEARCHING before the
// search thread starts, so only one search runs at a time. The search holds
// unit_lists_lock for writing while it rebuilds the lists and the page.
#pragma once

#include <atomic>

inline constexpr int REFRESH_IDLE = 0;
inline constexpr int REFRESH_SEARCHING = 1;
inline constexpr int REFRESH_DONE = 2;

extern std::atomic<int> refresh_state;

// The complete reply to one "$$Refresh$" request into `text` (`size`
// bytes, cut to fit); advances refresh_state. When the search thread cannot
// be started, the reply is the one given while a search runs and the state
// goes back to REFRESH_IDLE, so that a later request tries again. Installed
// with set_refresh_reply by the program's normal run.
void page_refresh_reply(char* text, int size);

// The background search: the units, the page rewritten in place (its help
// link kept), then REFRESH_DONE.
void refresh_thread();

// The search the refresh runs (search_units unless replaced; null restores
// it). Set before any refresh request.
using unit_search_service = void (*)(int* ipx_count, int* ip_count);
void set_refresh_search(unit_search_service search);

// How the search thread is started: `search` on a detached thread of its
// own unless replaced (null restores it). Throws std::system_error when no
// thread can be started, as std::thread does. Set before any refresh
// request.
using search_thread_start = void (*)(void (*search)());
void set_search_thread_start(search_thread_start start);
