// The gateway's server half: the listener loop on the gateway port, and one
// thread per accepted browser connection with a record from a table of 10.
// The listener accepts each connection itself and closes one from another
// host at once (own_host.h), before it takes a slot or a thread.
//
// Threads: the listener runs on its caller's thread; it starts a connection
// thread only after the previous one has reported through `accept_status`
// that it has taken its connection into a slot, so slots and numbers are
// handed out one at a time. A slot's `in_use` word is read and written
// atomically; everything else in a slot belongs to its own thread.
// `ipx_present` is written by every new connection thread.
#pragma once

#include <atomic>

#include "access_app/gateway_connection.h"
#include "platform/clock.h"
#include "platform/unique_descriptor.h"

inline constexpr int CONNECTION_SLOTS = 10;

// The listener's states. LISTENER_ERROR and BIND_FAILED end it.
enum class listener_state {
  OPEN_LISTENER = 1,
  WAIT_FOR_CONNECT = 2,
  START_CONNECTION = 3,
  WAIT_FOR_ACCEPT = 4,
  REOPEN_LISTENER = 5,
  LISTENER_ERROR = 6,
  BIND_FAILED = 7,
  ACCEPT_CONNECTION = 8,  // between WAIT_FOR_CONNECT and START_CONNECTION
};

// run_gateway's result when the port cannot be bound: the number of the
// listener's BIND_FAILED state.
inline constexpr int GATEWAY_BIND_FAILED = static_cast<int>(listener_state::BIND_FAILED);

// The handshake between the listener and the newest connection thread:
// pending until the thread has taken its browser connection into a slot
// (done) or given up on it and closed it (failed).
enum class accept_state { ACCEPT_PENDING = 0, ACCEPT_DONE = 1, ACCEPT_FAILED = 2 };

extern GatewayConnection connection_table[CONNECTION_SLOTS];
extern std::atomic<accept_state> accept_status;

// Serves the gateway port (gateway_port, 34 unless set) on the calling
// thread: GATEWAY_BIND_FAILED (7) when the port cannot be bound, 0 on any
// other failure of the listener and once stop_gateway has been asked;
// otherwise it never returns. The sockets stack must be started.
int run_gateway();

// Asks run_gateway to close its port and return within about a second;
// connection threads already running finish their connections.
void stop_gateway();

// How many connection threads are alive.
int running_gateway_threads();

// A browser connection the listener has accepted, and when.
struct accepted_browser {
  plat::unique_socket socket;
  plat::clock_time at;
};

// The body of one connection thread, for a browser connection the listener
// has accepted.
void gateway_thread(accepted_browser browser);

// Runs the connection in `connection` (its sockets set, the unit side's
// connected or not) until it ends: both machines turn, within the deadlines
// of the machine settings "Gateway Request Timeout" (the request line and
// header are due that long after `accepted`, 20000 ms by default) and
// "Gateway Idle Timeout" (how long either side may stand still, 30000 ms by
// default; 0 in either: no deadline). Then what is buffered for the browser
// is sent; the caller closes the sockets.
void run_connection(GatewayConnection& connection, plat::clock_time accepted);

// A cleared slot with `in_use` 1 and both sockets invalid, or null when all
// are taken.
GatewayConnection* alloc_connection();
