// The request machine of a gateway connection: reads the browser's request,
// picks the unit named by the URL's first path segment, sends the unit an
// HTTP/1.0 request without the headers that would confuse it, and relays
// the request body. "$$Refresh$" requests are answered by the refresh
// service instead, and the program's own pages ("$$List$", "$$Help$") from
// their files.
//
// Runs on the connection's own thread; touches that connection, the
// process-wide `ipx_present`, the refresh service and the page source.
#pragma once

#include "access_app/gateway_connection.h"

// The browser side's states (besides INITIALIZE, and -1: the end).
inline constexpr int NEW_REQUEST = 1;
inline constexpr int GET_REQUEST_HEADER = 2;
inline constexpr int GET_HEADER = 3;
inline constexpr int GET_BODY = 4;
inline constexpr int WAIT_FOR_DISCONNECT = 5;

// Working buffers of a request line's two words.
inline constexpr int METHOD_SIZE = 100;
inline constexpr int URL_SIZE = 352;

// One step: runs the step of the browser side's state and stores its result
// as the new state; -1 also ends the connection (`status` -1), and so does a
// state that is not one of the machine's (the state is then left alone).
void ip2ipx_machine(GatewayConnection& connection);

// The steps; each returns the next state, -1 to end the connection.
int init_request(GatewayConnection& connection);
int process_request_line(GatewayConnection& connection);
int process_request_headers(GatewayConnection& connection);
int relay_request_body(GatewayConnection& connection);
int handle_refresh(GatewayConnection& connection);
int serve_local_page(GatewayConnection& connection);

// Whether one header line (in a GATEWAY_BUFFER_SIZE buffer) goes on to the
// unit: a Host line naming this machine is rewritten to name the unit.
header_verdict filter_request_header(GatewayConnection& connection, char* line);
