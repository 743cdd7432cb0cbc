/*
 * Carries a unit's answer to the browser, one step for each call of `ipx2ip_machine`, which stores
 * the step's result as the next state. The answer passes as status line, header and body; an HTML
 * body goes line by line through the link rewriter, other bodies in blocks as they are. The steps
 * share the unit side's fields: the header sets `content_length` and `not_html`, and `body_count`
 * and `idle_count` then tell when the body is over. A step that finds nothing to read returns its
 * own state, to be called again. Nothing is read before the request machine has reached
 * WAIT_FOR_DISCONNECT.
 */
#include "access_app/response_machine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access_app/connection_io.h"
#include "access_app/gateway_text.h"
#include "access_app/gateway_trace.h"
#include "access_app/link_rewriter.h"
#include "access_app/request_machine.h"

using enum response_state;

namespace {

// The state's name in traces; a value outside the machine is traced as
// GATEWAY_DEAD, which it becomes.
const char* state_name(response_state state) {
  switch (state) {
    case INITIALIZE: return "INITIALIZE";
    case WAIT_FOR_SPX_CONNECT: return "WAIT_FOR_SPX_CONNECT";
    case PROCESS_STATUS_LINE: return "PROCESS_STATUS_LINE";
    case PROCESS_HEADERS: return "PROCESS_HEADERS";
    case PROCESS_HTML_DATA: return "PROCESS_HTML_DATA";
    case PROCESS_OTHER_DATA: return "PROCESS_OTHER_DATA";
    case GATEWAY_DEAD: break;
  }
  return "GATEWAY_DEAD";
}

// The state after the step of `state`; GATEWAY_DEAD when no step runs in it
// (GATEWAY_DEAD, or a value outside the machine).
response_state run_step(GatewayConnection& connection, response_state state) {
  switch (state) {
    // INITIALIZE needs no step of its own: `wait_for_unit` sets the starting values on each call.
    case INITIALIZE:
    case WAIT_FOR_SPX_CONNECT: return wait_for_unit(connection);
    case PROCESS_STATUS_LINE: return process_status_line(connection);
    case PROCESS_HEADERS: return process_response_headers(connection);
    case PROCESS_HTML_DATA: return relay_html_data(connection);
    case PROCESS_OTHER_DATA: return relay_other_data(connection);
    case GATEWAY_DEAD: break;
  }
  return GATEWAY_DEAD;
}

// Works in place and keeps the length, so offsets found in the lowered text fit the original. The
// cast is needed because `std::tolower` is undefined for negative values, which bytes above 127
// can be.
void lower_case(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Stops at INT32_MAX instead of overflowing. The test subtracts first: with 10 left below the
// limit and 20 bytes more, 20 > 10 gives INT32_MAX without forming the sum.
void count_body(ConnectionSide& unit, int bytes) {
  unit.body_count = bytes > INT32_MAX - unit.body_count ? INT32_MAX : unit.body_count + bytes;
}

// A length of -1 means none was announced; such a body is never complete and ends with the
// connection or its empty reads. An announced length of 0 is complete at once.
bool body_complete(const ConnectionSide& unit) {
  return unit.content_length != -1 && unit.content_length == unit.body_count;
}

// A read of the body that brought nothing: the end of the connection when
// the body is complete or its empty reads are used up, else `same_state`.
response_state empty_body_read(GatewayConnection& connection, response_state same_state) {
  // Hands over what is buffered before any further waiting, so the browser can show it meanwhile.
  flush_buffer(connection.browser);
  if (body_complete(connection.unit)) return GATEWAY_DEAD;
  // The end of the header sets the count to 2: the first empty read leaves 1 and keeps the state,
  // the second reaches 0 and ends.
  return --connection.unit.idle_count == 0 ? GATEWAY_DEAD : same_state;
}

// Sends one line of an HTML body with its links rewritten; a line holding a
// zero byte is not text and goes as it is. 0, or 1 when the write failed.
int put_html_line(GatewayConnection& connection, char* line, int length) {
  // A line "ab", zero byte, "cd" has a `strlen` of 2 but a length of 5; rewriting it as text would
  // lose the rest.
  if (static_cast<int>(std::strlen(line)) != length) return put_buffer(connection.browser, line, length);
  rewrite_html_line(connection, line);
  return put_buffer(connection.browser, line, static_cast<int>(std::strlen(line)));
}

// Whether the part of a line read_line holds (a line without its end yet)
// is what the announced length still waits for.
bool held_line_completes_body(const ConnectionSide& unit) {
  // The held part is not yet in `body_count`: with 105 announced, 100 counted and 5 held, the body
  // is whole though no line end will come.
  return unit.content_length != -1 && unit.line_length > 0 &&
         unit.content_length - unit.body_count == unit.line_length;
}

// The end of an HTML body. Its last line may have no line end (or be a
// single character): read_line still holds it, and it goes as a line of its
// own, counted as received, unless the announced length has come whole.
response_state end_html_body(GatewayConnection& connection) {
  ConnectionSide& unit = connection.unit;
  if (!body_complete(unit) && unit.line_length > 0) {
    const int length = std::min(unit.line_length, GATEWAY_LINE_LIMIT);
    char line[HTML_LINE_SIZE];
    std::memcpy(line, unit.line, static_cast<std::size_t>(length));
    line[length] = '\0';
    // Cleared once copied, so the held part cannot be sent a second time.
    unit.line_length = 0;
    count_body(unit, length);
    // The result is not needed: the connection ends whether or not this write succeeds.
    put_html_line(connection, line, length);
  }
  flush_buffer(connection.browser);
  return GATEWAY_DEAD;
}

}  // namespace

void ipx2ip_machine(GatewayConnection& connection) {
  const response_state state = connection.unit_state;
  gateway_trace("ipx2ip_machine(): state = %s\n", state_name(state));
  const response_state next = run_step(connection, state);
  // Unlike the request machine, a value outside the enum is replaced here, by GATEWAY_DEAD.
  connection.unit_state = next;
  if (next == GATEWAY_DEAD) connection.status = -1;
}

response_state wait_for_unit(GatewayConnection& connection) {
  connection.unit.content_length = -1;
  connection.unit.not_html = 0;
  // Both conditions are needed: a unit to read from, and a request that has been passed on. The
  // status line is then tried in the same call.
  if (connection.unit.connected != 0 && connection.browser_state == request_state::WAIT_FOR_DISCONNECT) {
    return process_status_line(connection);
  }
  return WAIT_FOR_SPX_CONNECT;
}

response_state process_status_line(GatewayConnection& connection) {
  ConnectionSide& unit = connection.unit;
  ConnectionSide& browser = connection.browser;
  char line[HTML_LINE_SIZE];
  const int length = read_line(unit, line);
  if (length < 0) {
    gateway_trace("process_status_line():  Error receiving status line.\n");
    return GATEWAY_DEAD;
  }
  if (length == 0) return PROCESS_STATUS_LINE;

  if (starts_without_case(line, "HTTP")) {
    const char* blank = std::strpbrk(line, " \t");
    if (blank == nullptr) {
      gateway_trace("process_status_line():  Bad status line received.\n");
      return GATEWAY_DEAD;
    }
    // The first word is replaced, so "HTTP/1.1 200 OK" becomes "HTTP/1.0 200 OK". The 16 extra
    // bytes give room where the unit's own word is shorter, such as a plain "HTTP".
    char status[GATEWAY_BUFFER_SIZE + 16];
    const int status_length = std::snprintf(status, sizeof status, "%s%s", "HTTP/1.0", blank);
    // A status line too long for one read continues in the header step, which must pass the rest
    // on and not take it for a header.
    unit.line_piece = line[length - 1] == '\n' ? line_piece_state::LINE_STARTS : line_piece_state::LINE_CONTINUES_KEPT;
    return put_buffer(browser, status, status_length) == 0 ? PROCESS_HEADERS : GATEWAY_DEAD;
  }

  // A body without status line or header.
  put_buffer(browser, "HTTP/1.0 200\r\n", 14);
  // Comes before `not_html` is set and with no length known, so it adds just the "Connection:
  // close" line.
  end_response_headers(connection);
  put_buffer(browser, "\r\n", 2);
  if (starts_without_case(line, "<html>")) {
    // The line already read is the body's first and must not be lost. At the full limit it may be
    // cut inside a link, so it goes unchanged.
    const int failed = length < GATEWAY_LINE_LIMIT ? put_html_line(connection, line, length)
                                                   : put_buffer(browser, line, length);
    return failed == 0 ? PROCESS_HTML_DATA : GATEWAY_DEAD;
  }
  unit.not_html = 1;
  return put_buffer(browser, line, length) == 0 ? PROCESS_OTHER_DATA : GATEWAY_DEAD;
}

response_state process_response_headers(GatewayConnection& connection) {
  ConnectionSide& unit = connection.unit;
  ConnectionSide& browser = connection.browser;
  for (;;) {
    char line[HTML_LINE_SIZE];
    const int length = read_line(unit, line);
    if (length < 0) return GATEWAY_DEAD;
    if (length == 0) return PROCESS_HEADERS;
    const bool line_start = unit.line_piece == line_piece_state::LINE_STARTS;
    // One or two characters are the empty line only where a line starts; after a long line's
    // earlier piece, the same "\r\n" is merely its end. The gateway's own lines must go out before
    // this one.
    if (length < 3 && line_start) {
      if (end_response_headers(connection) != 0 || put_buffer(browser, line, length) != 0) return GATEWAY_DEAD;
      unit.idle_count = 2;
      unit.body_count = 0;
      return unit.not_html != 0 ? PROCESS_OTHER_DATA : PROCESS_HTML_DATA;
    }

    // Taken before the rewriting, which can move the end of the text away from `length`.
    const bool line_ends = line[length - 1] == '\n';
    // A later piece of a long line has no name to judge by and inherits the verdict of its first
    // piece.
    header_verdict verdict =
        unit.line_piece == line_piece_state::LINE_CONTINUES_KEPT ? header_verdict::keep : header_verdict::drop;
    if (line_start) {
      // Must see the line even if it is then dropped: the announced length is recorded here, while
      // its line does not go on.
      classify_response_header(connection, line);
      verdict = rewrite_response_header(connection, line);
    }
    if (verdict != header_verdict::drop &&
        put_buffer(browser, line, static_cast<int>(std::strlen(line))) != 0) {
      return GATEWAY_DEAD;
    }
    unit.line_piece = line_ends                         ? line_piece_state::LINE_STARTS
                      : verdict != header_verdict::drop ? line_piece_state::LINE_CONTINUES_KEPT
                                                        : line_piece_state::LINE_CONTINUES_DROPPED;
  }
}

void classify_response_header(GatewayConnection& connection, const char* line) {
  if (starts_without_case(line, "Content-Length:")) {
    // 15 is the length of "Content-Length:"; `strtoll` skips the blanks that follow. Text without
    // digits, a negative number or one above INT32_MAX leaves the length as it was.
    const char* digits = line + 15;
    char* end = nullptr;
    const long long length = std::strtoll(digits, &end, 10);
    if (end != digits && length >= 0 && length <= INT32_MAX) {
      connection.unit.content_length = static_cast<std::int32_t>(length);
    }
    return;
  }
  // Either header can rule HTML out and neither takes that back: "text/html" with a "gzip"
  // encoding counts as not HTML, since compressed bytes have no lines to rewrite.
  if (starts_without_case(line, "Content-Encoding:") || starts_without_case(line, "Content-Type:")) {
    char lower[HTML_LINE_SIZE];
    std::snprintf(lower, sizeof lower, "%s", line);
    lower_case(lower);
    if (std::strstr(lower, "html") == nullptr) connection.unit.not_html = 1;
  }
}

header_verdict rewrite_response_header(GatewayConnection& connection, char* line) {
  if (starts_without_case(line, "Refresh") || starts_without_case(line, "Location")) {
    // An empty name is found anywhere: such lines stay as they are.
    if (connection.unit.unit_name[0] == '\0') return header_verdict::keep;
    char lower_line[HTML_LINE_SIZE];
    char lower_name[UNIT_NAME_SIZE];
    std::snprintf(lower_line, sizeof lower_line, "%s", line);
    std::snprintf(lower_name, sizeof lower_name, "%s", connection.unit.unit_name);
    lower_case(lower_line);
    lower_case(lower_name);
    const char* found = std::strstr(lower_line, lower_name);
    if (found != nullptr) {
      const int at = static_cast<int>(found - lower_line);
      char rewritten[HTML_LINE_SIZE];
      std::snprintf(rewritten, sizeof rewritten, "%.*s%s:%d/%s", at, line, connection.local_address,
                    gateway_port.load(), line + at);
      std::memcpy(line, rewritten, sizeof rewritten);
    }
    return header_verdict::keep;
  }
  // The unit's length no longer fits once links are rewritten; `end_response_headers` announces it
  // again for bodies that pass unchanged.
  return starts_without_case(line, "Content-Length:") ? header_verdict::drop : header_verdict::keep;
}

int end_response_headers(GatewayConnection& connection) {
  put_buffer(connection.browser, "Connection: close\r\n", 19);
  // HTML gets no length, because its final size is unknown at this point; the close of the
  // connection marks its end.
  if (connection.unit.not_html != 1 || connection.unit.content_length == -1) return 0;
  char text[64];
  const int length = std::snprintf(text, sizeof text, "Content-Length: %lu\r\n",
                                   static_cast<unsigned long>(connection.unit.content_length));
  return put_buffer(connection.browser, text, length);
}

response_state relay_html_data(GatewayConnection& connection) {
  ConnectionSide& unit = connection.unit;
  for (;;) {
    char line[HTML_LINE_SIZE];
    const int length = read_line(unit, line);
    if (length < 0) return end_html_body(connection);
    // Counts the bytes as received, before rewriting changes their number, because the announced
    // length refers to those.
    count_body(unit, length);
    if (length == GATEWAY_LINE_LIMIT) {
      // A full line may end inside a link: the rest of the body goes as it is.
      if (put_buffer(connection.browser, line, length) != 0) return GATEWAY_DEAD;
      // Later calls stay with the block relay too, as its result becomes the stored state.
      return relay_other_data(connection);
    }
    if (length == 0) {
      // Zero can also mean a line still without its end. If that part is all that is missing, the
      // body ends now instead of using up its empty reads.
      if (held_line_completes_body(unit)) return end_html_body(connection);
      const response_state next = empty_body_read(connection, PROCESS_HTML_DATA);
      // Passes through `end_html_body` so that a held last line is still sent.
      return next == GATEWAY_DEAD ? end_html_body(connection) : next;
    }
    if (put_html_line(connection, line, length) != 0) return GATEWAY_DEAD;
    if (body_complete(unit)) {
      flush_buffer(connection.browser);
      return GATEWAY_DEAD;
    }
  }
}

response_state relay_other_data(GatewayConnection& connection) {
  ConnectionSide& unit = connection.unit;
  for (;;) {
    char block[GATEWAY_BUFFER_SIZE];
    const int got = get_buffer(unit, block, GATEWAY_BUFFER_SIZE);
    if (got < 0) return GATEWAY_DEAD;
    if (got == 0) return empty_body_read(connection, PROCESS_OTHER_DATA);
    count_body(unit, got);
    if (put_buffer(connection.browser, block, got) != 0) return GATEWAY_DEAD;
    // Ends on the announced length without waiting for the unit to close: reads of 300 and 200
    // bytes complete a body of 500.
    if (body_complete(unit)) {
      flush_buffer(connection.browser);
      return GATEWAY_DEAD;
    }
  }
}
