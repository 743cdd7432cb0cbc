// The connection record of the HTTP-to-SPX gateway: one per accepted
// browser connection, with a side towards the browser (TCP) and a side
// towards the unit (SPX). All buffers live in the record; nothing is
// allocated per connection.
//
// A record is used only by its own connection thread. The process-wide
// words below are shared by every connection thread: `ipx_present` is
// written by each new thread and read by all, `gateway_port` is set before
// the listener starts (and once more when it binds a port it chose itself).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/winsock.h"

inline constexpr int GATEWAY_BUFFER_SIZE = 512;
// A line as read_line delivers it: at most 511 characters and its zero.
inline constexpr int GATEWAY_LINE_LIMIT = GATEWAY_BUFFER_SIZE - 1;
// HTML body lines, which grow when their links are rewritten.
inline constexpr int HTML_LINE_SIZE = 1024;
inline constexpr int UNIT_NAME_SIZE = 80;
inline constexpr int LOCAL_ADDRESS_SIZE = 32;

// The states of a connection's two machines, each defined with its machine:
// the request machine's (request_machine.h) on the browser side, the
// response machine's (response_machine.h) on the unit side. Both start at
// INITIALIZE, 0, where a cleared record holds them.
enum class request_state;
enum class response_state;

// What becomes of a header line: sent on as it is, dropped, or sent on
// rewritten.
enum class header_verdict { keep, drop, rewritten };

// A time of the machine's clock (platform/clock.h), as the time since the
// clock's start; zero stands for none, so that a cleared record has no
// deadlines.
using clock_mark = std::chrono::milliseconds;

// The port the gateway listens on and writes into the links it rewrites.
inline constexpr int GATEWAY_PORT = 34;

// Where a header line that did not fit one read_line piece stands: its
// following pieces share the first piece's fate.
enum class line_piece_state { LINE_STARTS = 0, LINE_CONTINUES_KEPT = 1, LINE_CONTINUES_DROPPED = 2 };

struct ConnectionSide {
  int number;  // the connection's number, for traces
  plat::SOCKET socket;  // lent by the connection thread, which closes it at the connection's end
  int is_unit_side;
  int long_wait_once;            // the next wait for data lasts 5 s, not 0.5 s
  std::int32_t content_length;   // unit side: announced length, -1 when none
  std::int32_t body_count;       // unit side: body bytes received so far
  int not_html;                  // unit side: relay the body unchanged
  int connected;
  char unit_name[UNIT_NAME_SIZE];  // unit side: the unit named by the request; once matched, its listed name
  char line[GATEWAY_BUFFER_SIZE];  // the line read_line is assembling
  char receive_buffer[GATEWAY_BUFFER_SIZE];
  char send_buffer[GATEWAY_BUFFER_SIZE];
  int send_count;
  int line_length;
  int receive_position;
  int receive_count;
  int idle_count;  // browser: request-line waits left; unit: empty body reads left
  int data_seen;
  line_piece_state line_piece;  // LINE_STARTS or how the header line in pieces goes on
  // Deadlines of the waits on this side (connection_io.h); zero: none.
  clock_mark request_deadline;        // browser side: the request line and header are due
  clock_mark idle_deadline;           // the side has not moved for idle_limit
  std::chrono::milliseconds idle_limit;  // how long the side may stand still; zero: for ever
};

struct GatewayConnection {
  int in_use;  // read and written atomically: free slots are looked for by other threads
  int status;  // 1 while the connection runs, -1 once a machine ends it
  request_state browser_state;  // the request machine's state
  response_state unit_state;    // the response machine's state
  char local_address[LOCAL_ADDRESS_SIZE];  // this machine's address, dotted
  ConnectionSide browser;
  ConnectionSide unit;
};

// Whether the machine has an IPX stack, as the newest connection found.
extern std::atomic<int> ipx_present;

// The gateway's port: GATEWAY_PORT unless a caller chose another before
// starting the listener (0: any free port, which the listener then stores).
extern std::atomic<int> gateway_port;
