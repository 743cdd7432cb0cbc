#include "access_app/request_machine.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "access_app/connection_io.h"
#include "access_app/gateway_text.h"
#include "access_app/gateway_trace.h"
#include "access_app/local_pages.h"
#include "access_app/own_host.h"
#include "access_app/refresh_reply.h"
#include "platform/drives.h"

using enum request_state;

namespace {

constexpr int HOST_NAME_SIZE = 512;
constexpr int BODY_BLOCK_SIZE = 2048;
constexpr int REFRESH_REPLY_SIZE = 2048;
constexpr const char* PAGE_FOUND_HEAD = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
constexpr const char* PAGE_MISSING_REPLY =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
    "<HTML><BODY>This page is gone.</BODY></HTML>\r\n";
constexpr const char* FOREIGN_HOST_REPLY =
    "HTTP/1.0 400 Bad Request\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
    "<HTML><BODY>This gateway serves this host's own names only.</BODY></HTML>\r\n";

// The state's name in traces; END, in which no step runs, is traced as a
// value outside the machine is.
const char* state_name(request_state state) {
  switch (state) {
    case INITIALIZE: return "INITIALIZE";
    case NEW_REQUEST: return "NEW_REQUEST";
    case GET_REQUEST_HEADER: return "GET_REQUEST_HEADER";
    case GET_HEADER: return "GET_HEADER";
    case GET_BODY: return "GET_BODY";
    case WAIT_FOR_DISCONNECT: return "WAIT_FOR_DISCONNECT";
    case END: break;
  }
  return "UNKNOWN";
}

// The state after the step of `state`; none when no step runs in it (END,
// or a value outside the machine).
std::optional<request_state> run_step(GatewayConnection& connection, request_state state) {
  switch (state) {
    case INITIALIZE:
    case NEW_REQUEST: return init_request(connection);
    case GET_REQUEST_HEADER: return process_request_line(connection);
    case GET_HEADER: return process_request_headers(connection);
    case GET_BODY: return relay_request_body(connection);
    case WAIT_FOR_DISCONNECT: return watch_browser(connection);
    case END: break;
  }
  return std::nullopt;
}

// The next blank-separated word of `text` into `word` (`size` bytes); moves
// `text` past it. False when there is none or it does not fit.
bool next_word(const char*& text, char* word, int size) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  int length = 0;
  while (text[length] != '\0' && !std::isspace(static_cast<unsigned char>(text[length]))) ++length;
  if (length == 0 || length >= size) return false;
  std::memcpy(word, text, static_cast<std::size_t>(length));
  word[length] = '\0';
  text += length;
  return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Takes the unit's name from the URL's first path segment into the unit
// side; the path that follows it. The gateway's own links end the segment
// with "-HTML", which goes (so that a unit named with a dash keeps its whole
// name); a segment without it ends its name at its first dash.
const char* take_unit_name(ConnectionSide& unit, const char* url) {
  while (is_separator(*url)) ++url;
  int length = 0;
  while (url[length] != '\0' && !is_separator(url[length]) && length < UNIT_NAME_SIZE - 1) {
    unit.unit_name[length] = url[length];
    ++length;
  }
  unit.unit_name[length] = '\0';
  constexpr int SUFFIX_LENGTH = 5;  // "-HTML"
  if (length > SUFFIX_LENGTH && strcasecmp(unit.unit_name + length - SUFFIX_LENGTH, "-HTML") == 0) {
    unit.unit_name[length - SUFFIX_LENGTH] = '\0';
  } else if (char* dash = std::strchr(unit.unit_name, '-')) {
    *dash = '\0';
  }
  return url + length;
}

bool is_refresh(const ConnectionSide& unit) { return strcasecmp(unit.unit_name, "$$Refresh$") == 0; }

// Whether the request is for one of the gateway's own answers rather than
// a unit.
bool answered_here(const ConnectionSide& unit) { return is_refresh(unit) || is_local_page(unit.unit_name); }

// Sends `reply` whole to the browser; the connection then ends.
request_state reply_and_end(ConnectionSide& browser, const char* reply) {
  if (put_buffer(browser, reply, static_cast<int>(std::strlen(reply))) == 0) flush_buffer(browser);
  return END;
}

// Reads what is left of the browser's request, which the reply does not
// need.
void discard_request(ConnectionSide& browser) {
  char discarded[GATEWAY_BUFFER_SIZE];
  while (get_buffer(browser, discarded, GATEWAY_BUFFER_SIZE) > 0) {
  }
}

}  // namespace

void ip2ipx_machine(GatewayConnection& connection) {
  const request_state state = connection.browser_state;
  gateway_trace("ip2ipx_machine(): state = %s\n", state_name(state));
  const std::optional<request_state> next = run_step(connection, state);
  if (!next.has_value()) {
    connection.status = -1;
    return;
  }
  connection.browser_state = *next;
  if (*next == END) connection.status = -1;
}

request_state init_request(GatewayConnection& connection) {
  char host_name[HOST_NAME_SIZE];
  std::uint32_t address = 0;
  if (plat::ws_gethostname(host_name, sizeof host_name) != 0 || !plat::ws_resolve_name(host_name, &address)) {
    gateway_trace("init_request():  cannot resolve this machine's name.\n");
    return END;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  std::snprintf(connection.local_address, sizeof connection.local_address, "%u.%u.%u.%u", bytes[0], bytes[1],
                bytes[2], bytes[3]);
  connection.browser.connected = 1;
  connection.browser.idle_count = 4;
  return process_request_line(connection);
}

request_state process_request_line(GatewayConnection& connection) {
  char request_line[GATEWAY_BUFFER_SIZE];
  const int length = read_line(connection.browser, request_line);
  if (length == 0 && connection.browser.idle_count > 0) {
    --connection.browser.idle_count;
    return GET_REQUEST_HEADER;
  }
  if (length < 3) return END;
  // A request line that does not end within one line cannot be sent on whole.
  if (request_line[length - 1] != '\n') return END;

  char method[METHOD_SIZE];
  char url[URL_SIZE];
  const char* rest = request_line;
  if (!next_word(rest, method, METHOD_SIZE) || !next_word(rest, url, URL_SIZE)) return END;

  const char* path = take_unit_name(connection.unit, url);
  // The gateway's own answers come once the header is read, which is
  // checked as a unit's is.
  if (answered_here(connection.unit)) return process_request_headers(connection);
  if (ipx_present.load() == 0) {
    gateway_trace("ip2ipx_machine(): Received URL %s, but no IPX stack.", connection.unit.unit_name);
    return END;
  }

  char unit_request[GATEWAY_BUFFER_SIZE];
  const int request_length = std::snprintf(unit_request, sizeof unit_request, "%s %s HTTP/1.0\r\n", method,
                                           *path != '\0' ? path : "/");
  if (put_buffer(connection.unit, unit_request, request_length) != 0) return END;
  return process_request_headers(connection);
}

request_state process_request_headers(GatewayConnection& connection) {
  ConnectionSide& browser = connection.browser;
  const bool here = answered_here(connection.unit);
  for (;;) {
    char line[GATEWAY_BUFFER_SIZE];
    const int length = read_line(browser, line);
    if (length < 0) return END;
    if (length == 0) return GET_HEADER;
    const bool line_start = browser.line_piece == line_piece_state::LINE_STARTS;
    if (length == 2 && line_start) {
      browser.request_deadline = clock_mark{};  // the header is complete
      if (here) return is_refresh(connection.unit) ? handle_refresh(connection) : serve_local_page(connection);
      return put_buffer(connection.unit, line, 2) == 0 ? GET_BODY : END;
    }
    if (line_start && is_foreign_host_line(line, connection.local_address)) {
      gateway_trace("process_request_headers():  Host names another host.\n");
      return reply_and_end(browser, FOREIGN_HOST_REPLY);
    }

    const bool line_ends = line[length - 1] == '\n';
    const header_verdict verdict = here         ? header_verdict::drop
                                   : line_start ? filter_request_header(connection, line)
                                   : browser.line_piece == line_piece_state::LINE_CONTINUES_KEPT ? header_verdict::keep
                                                                                                 : header_verdict::drop;
    if (verdict != header_verdict::drop &&
        put_buffer(connection.unit, line, static_cast<int>(std::strlen(line))) != 0) {
      return END;
    }
    browser.line_piece = line_ends                         ? line_piece_state::LINE_STARTS
                         : verdict == header_verdict::keep ? line_piece_state::LINE_CONTINUES_KEPT
                                                           : line_piece_state::LINE_CONTINUES_DROPPED;
  }
}

header_verdict filter_request_header(GatewayConnection& connection, char* line) {
  static const char* const dropped[] = {"keep-alive", "connection",   "referer",        "accept:",
                                        "user-agent", "content-type", "accept-encoding"};
  for (const char* name : dropped) {
    if (starts_without_case(line, name)) return header_verdict::drop;
  }
  if (starts_without_case(line, "host") && std::strstr(line, connection.local_address) != nullptr) {
    std::snprintf(line, GATEWAY_BUFFER_SIZE, "Host: %s\r\n", connection.unit.unit_name);
    return header_verdict::rewritten;
  }
  return header_verdict::keep;
}

request_state relay_request_body(GatewayConnection& connection) {
  if (connection.unit.data_seen != 0) return WAIT_FOR_DISCONNECT;
  char block[BODY_BLOCK_SIZE];
  for (;;) {
    const int got = get_buffer(connection.browser, block, BODY_BLOCK_SIZE);
    if (got < 0) return END;
    if (got == 0) break;
    if (put_buffer(connection.unit, block, got) != 0 || flush_buffer(connection.unit) != 0) return END;
  }
  return flush_buffer(connection.unit) == 0 ? WAIT_FOR_DISCONNECT : END;
}

request_state watch_browser(GatewayConnection& connection) {
  return side_closed(connection.browser) ? END : WAIT_FOR_DISCONNECT;
}

request_state handle_refresh(GatewayConnection& connection) {
  discard_request(connection.browser);
  char reply[REFRESH_REPLY_SIZE];
  refresh_reply(reply, REFRESH_REPLY_SIZE);
  return reply_and_end(connection.browser, reply);
}

request_state serve_local_page(GatewayConnection& connection) {
  discard_request(connection.browser);
  const std::string file = local_page_file(connection.unit.unit_name);
  std::FILE* page = file.empty() ? nullptr : std::fopen(plat::host_path(file).c_str(), "rb");
  const char* const head = page != nullptr ? PAGE_FOUND_HEAD : PAGE_MISSING_REPLY;
  int result = put_buffer(connection.browser, head, static_cast<int>(std::strlen(head)));
  if (page != nullptr) {
    char block[BODY_BLOCK_SIZE];
    for (std::size_t got; result == 0 && (got = std::fread(block, 1, sizeof block, page)) > 0;) {
      result = put_buffer(connection.browser, block, static_cast<int>(got));
    }
    std::fclose(page);
  }
  if (result == 0) flush_buffer(connection.browser);
  return END;
}
