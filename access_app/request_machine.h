// The request machine of a gateway connection: reads the browser's request,
// picks the unit named by the URL's first path segment, sends the unit an
// HTTP/1.0 request without the headers that would confuse it, and relays
// the request body; then it watches the browser, whose close ends the wait
// for the unit's answer. "$$Refresh$" requests are answered by the refresh
// service instead, and the program's own pages ("$$List$", "$$Help$") from
// their files, once their header is read. A request whose Host header names
// another host than this one (own_host.h) gets a short "400 Bad Request"
// reply and nothing goes on to the unit after that line; a request without
// a Host header is served.
//
// Runs on the connection's own thread; touches that connection, the
// process-wide `ipx_present`, the refresh service and the page source.
#pragma once

#include "access_app/gateway_connection.h"

// The browser side's states. END is the machine's end: no step runs in it.
enum class request_state {
  END = -1,
  INITIALIZE = 0,
  NEW_REQUEST = 1,
  GET_REQUEST_HEADER = 2,
  GET_HEADER = 3,
  GET_BODY = 4,
  WAIT_FOR_DISCONNECT = 5,
};

// Working buffers of a request line's two words.
inline constexpr int METHOD_SIZE = 100;
inline constexpr int URL_SIZE = 352;

// One step: runs the step of the browser side's state (`browser_state`) and
// stores its result as the new state; a result of END also ends the
// connection (`status` -1). In END, or in a value that is not one of the
// machine's states, no step runs: the connection ends and the state is left
// alone.
void ip2ipx_machine(GatewayConnection& connection);

// The steps; each returns the next state, END to end the connection.
request_state init_request(GatewayConnection& connection);
request_state process_request_line(GatewayConnection& connection);
request_state process_request_headers(GatewayConnection& connection);
request_state relay_request_body(GatewayConnection& connection);
// WAIT_FOR_DISCONNECT: END once the browser has closed its connection,
// seen without waiting; what it still sends is dropped.
request_state watch_browser(GatewayConnection& connection);
request_state handle_refresh(GatewayConnection& connection);
request_state serve_local_page(GatewayConnection& connection);

// Whether one header line (in a GATEWAY_BUFFER_SIZE buffer) goes on to the
// unit: a Host line naming this machine is rewritten to name the unit.
header_verdict filter_request_header(GatewayConnection& connection, char* line);
