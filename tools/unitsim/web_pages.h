// A unit's web server: HTTP/1.0, one request per connection, a small fixed
// set of pages that show every kind of link a gateway in front of the unit
// has to lead back to it.
//
//   /, /index.htm   links of every kind: root-relative (/status.htm),
//                   relative (form.htm, SRC="logo.gif"), absolute naming
//                   the unit (http://NAME/plain.txt) and elsewhere,
//                   javascript:, unquoted, a window.open opener, a form
//                   ACTION; no Content-Length (ends with the connection)
//   /status.htm     a short page with Content-Length
//   /form.htm       forms to /Forms/echo, by GET and by POST
//   /Forms/echo     the method, the query and the length of the posted
//                   body, and a link back to the "previous page"
//   /frames.htm     a frameset of two frames
//   /redirect.htm   "HTTP/1.1 302 Found" with Location http://NAME/status.htm
//   /refresh.htm    a page with the header Refresh: 1; URL=http://NAME/status.htm
//   /bare.htm       a body without status line or header: <HTML>...
//   /plain.txt      text/plain with Content-Length
//   /logo.gif       a small image/gif with Content-Length
//
// Anything else is 404; a request that is not HTTP is 400. NAME is the
// unit's name.
//
// Free of state: safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unitsim {

struct http_request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after '?', if any
  std::size_t body_length = 0;
};

enum class http_parse { incomplete, whole, bad };

// Looks at the bytes received so far: a whole request is its header (up
// to the empty line) and as many body bytes as Content-Length says.
http_parse parse_http_request(std::string_view received, http_request& request);

// The whole response to a request, status line to last byte.
std::string web_response(const http_request& request, const std::string& unit_name);

// For answer_port: the response once the request is whole; 400 for one
// that is not HTTP or ends early; nothing to a peer that sent nothing.
std::optional<std::string> web_answer(std::string_view received, bool ended, const std::string& unit_name);

}  // namespace unitsim
