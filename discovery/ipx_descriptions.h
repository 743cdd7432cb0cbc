// The descriptions of the IPX units: every entry of sap_servers is asked
// over an SPX connection to its TALMIR service, each on a thread of its own,
// at most `ipx_thread_limit` at once. The stack's running out of buffers
// (WSAENOBUFS) lowers the limit for the rest of the program's life.
//
// The running count and the limit are shared by the threads and changed
// atomically; each thread writes only the description of its own entry.
#pragma once

#include <atomic>

#include "discovery/sap_servers.h"

inline constexpr int DESCRIPTION_THREAD_LIMIT = 40;

// Description threads running now.
extern std::atomic<int> ipx_running_threads;
// The most that may run at once; 40 at program start, it never rises.
extern std::atomic<int> ipx_thread_limit;

// The limit after a WSAENOBUFS error with `running` threads running: one
// below them, when more than 5 and fewer than the limit run.
int lowered_thread_limit(int running, int limit);

// Asks the unit of `server` for its description ("Print Server" when it
// gives none). The caller has counted the thread as running; it ends by
// taking itself off the count.
void ipx_describe_unit(sap_server* server);

// Describes entries 0 to count - 1 on threads of their own within the
// limit, and returns when all of them have ended (after at least 1 s).
void describe_sap_servers(int count);
