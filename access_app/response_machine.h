// The response machine of a gateway connection: once the request is sent
// and the unit connected, relays the unit's answer to the browser as
// HTTP/1.0 with "Connection: close", rewrites the header lines that carry
// links (Location, Refresh) and the links of HTML bodies so that they lead
// back through the gateway, and ends the connection when the body is
// complete: the unit closes, the announced length has come, or the second
// empty read after the header. The last line of an HTML body goes to the
// browser, rewritten, even when it has no line end.
//
// Runs on the connection's own thread; the link rewriter it calls also
// touches the process-wide forms_tail.
#pragma once

#include "access_app/gateway_connection.h"

// The unit side's states. GATEWAY_DEAD is the machine's end: no step runs
// in it.
enum class response_state {
  GATEWAY_DEAD = -1,
  INITIALIZE = 0,
  WAIT_FOR_SPX_CONNECT = 1,
  PROCESS_STATUS_LINE = 2,
  PROCESS_HEADERS = 3,
  PROCESS_HTML_DATA = 4,
  PROCESS_OTHER_DATA = 5,
};

// One step: runs the step of the unit side's state (`unit_state`) and stores
// its result as the new state (GATEWAY_DEAD and a value that is not one of
// the machine's states become GATEWAY_DEAD); GATEWAY_DEAD ends the
// connection (`status` -1).
void ipx2ip_machine(GatewayConnection& connection);

// The steps; each returns the next state.
response_state wait_for_unit(GatewayConnection& connection);
response_state process_status_line(GatewayConnection& connection);
response_state process_response_headers(GatewayConnection& connection);
response_state relay_html_data(GatewayConnection& connection);
response_state relay_other_data(GatewayConnection& connection);

// Learns the announced length (0 to 2^31 - 1; other values are not taken)
// and whether the body is HTML from one header line.
void classify_response_header(GatewayConnection& connection, const char* line);

// Whether one header line (in an HTML_LINE_SIZE buffer) goes on to the
// browser: keep (Location and Refresh naming the unit rewritten in place)
// or drop (Content-Length).
header_verdict rewrite_response_header(GatewayConnection& connection, char* line);

// Writes the header lines the gateway adds: 0, or 1 when a write failed.
int end_response_headers(GatewayConnection& connection);
