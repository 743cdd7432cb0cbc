/*
 * Turns the bytes a peer has sent into the bytes to send back, with no state kept between calls.
 * web_answer is the entry for a connection: it hands everything received so far to
 * parse_http_request, and once the request is whole passes it to web_response, which picks a page
 * by path. Most pages go through response(), which writes the header lines around a body; the
 * redirect and the bare page are written out by hand because their form differs. While the request
 * is still short and the peer has not ended, web_answer returns no value, and the next call must
 * bring the earlier bytes again along with the new ones.
 */
#include "tools/unitsim/web_pages.h"

#include <cctype>
#include <charconv>

namespace unitsim {

namespace {

// Applies to input in which no empty line has been found yet: 16384 bytes without one may still go
// on, 16385 are refused.
constexpr std::size_t max_header = 16 * 1024;
// Compared with the announced Content-Length, so a larger body is refused as soon as the header is
// in, without waiting for its bytes.
constexpr std::size_t max_body = 128 * 1024;

// A 1x1 transparent GIF.
constexpr unsigned char logo_gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                      0x44, 0x01, 0x00, 0x3B};

bool starts_without_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Returns a view into the caller's bytes, so nothing is copied. Needed before std::from_chars,
// which does not skip leading blanks itself.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// How a response tells where its body ends: by a Content-Length line, or by
// the unit closing the connection after it.
enum class body_end { length, close };

// "Status line, header lines, empty line, body".
std::string response(std::string_view status, std::string_view type, std::string_view body, body_end end,
                     std::string_view extra_header = {}) {
  std::string out = "HTTP/1.0 ";
  out += status;
  out += "\r\nServer: unitsim\r\nContent-Type: ";
  out += type;
  out += "\r\n";
  // Goes in as it is, so a caller's extra header must bring its own "\r\n"; without it the next
  // header line would run into it.
  out += extra_header;
  if (end == body_end::length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// The spelling of the links is deliberately uneven (SRC and HREF in capitals, one href without
// quotes, relative beside absolute). The tests look for these exact strings, so tidying the markup
// loses cases.
std::string index_page(const std::string& name) {
  return "<html><head><title>" + name + "</title>\r\n"
         "<script>function status_window() { window.open(\"/status.htm\", \"status\"); }</script>\r\n"
         "</head><body>\r\n"
         "<h1>" + name + "</h1><img SRC=\"logo.gif\" alt=\"logo\">\r\n"
         "<p><a href=\"/status.htm\">Status</a> | <a href=\"form.htm\">Settings</a></p>\r\n"
         "<p><a HREF=\"http://" + name + "/plain.txt\">Notes</a> <a href=\"http://www.example.com/\">Maker</a></p>\r\n"
         "<p><a href=\"frames.htm\">Frames</a> <a href=\"redirect.htm\">Moved</a> "
         "<a href=\"refresh.htm\">Refreshing</a> <a href=\"bare.htm\">Old page</a></p>\r\n"
         "<p><a href=\"javascript:status_window()\">Status window</a> <a href=status.htm>Unquoted</a></p>\r\n"
         "<form method=\"GET\" action=\"/Forms/echo\"><input name=\"q\"><input type=\"submit\"></form>\r\n"
         "</body></html>\r\n";
}

std::string form_page() {
  return "<html><head><title>Settings</title></head><body>\r\n"
         "<form method=\"GET\" action=\"/Forms/echo\"><input name=\"q\" value=\"1\"><input type=\"submit\"></form>\r\n"
         "<form method=\"POST\" action=\"/Forms/echo\"><textarea name=\"text\"></textarea>"
         "<input type=\"submit\"></form>\r\n"
         "</body></html>\r\n";
}

// Shows the length only, since http_request does not keep the body itself.
std::string echo_page(const http_request& request) {
  return "<html><head><title>Settings</title></head><body>\r\n"
         "<p>Method: " + request.method + "</p>\r\n"
         "<p>Query: " + request.query + "</p>\r\n"
         "<p>Body length: " + std::to_string(request.body_length) + "</p>\r\n"
         "<p><a href=\"form.htm\">Back to the previous page</a></p>\r\n"
         "</body></html>\r\n";
}

}  // namespace

http_parse parse_http_request(std::string_view received, http_request& request) {
  const auto header_end = received.find("\r\n\r\n");
  if (header_end == std::string_view::npos) {
    return received.size() > max_header ? http_parse::bad : http_parse::incomplete;
  }
  // Keeps the "\r\n" of the last header line, so each line in header has an end and the finds
  // below cannot fail.
  const std::string_view header = received.substr(0, header_end + 2);
  std::size_t line_end = header.find("\r\n");
  const std::string_view request_line = header.substr(0, line_end);

  // METHOD TARGET HTTP/x.y
  const auto first_blank = request_line.find(' ');
  // With no first blank this search starts at 0 and fails too, so "GET" alone is refused just
  // below.
  const auto second_blank = request_line.find(' ', first_blank == std::string_view::npos ? 0 : first_blank + 1);
  if (first_blank == 0 || first_blank == std::string_view::npos || second_blank == std::string_view::npos ||
      !request_line.substr(second_blank + 1).starts_with("HTTP/")) {
    return http_parse::bad;
  }
  const std::string_view target = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
  if (!target.starts_with("/")) return http_parse::bad;
  // Clears what an earlier parse left in the caller's object. A request line refused above leaves
  // that object untouched.
  request = http_request{};
  request.method = std::string(request_line.substr(0, first_blank));
  const auto question = target.find('?');
  // Without a '?' question is npos, and substr then takes the whole target. "/Forms/echo?x=1"
  // gives path "/Forms/echo" and query "x=1".
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));

  // Steps from one line end to the next and stops when nothing follows. For "GET / HTTP/1.1"
  // alone, header has 16 bytes and line_end is 14, so the loop is not entered.
  while (line_end + 2 < header.size()) {
    const std::size_t start = line_end + 2;
    line_end = header.find("\r\n", start);
    const std::string_view line = header.substr(start, line_end - start);
    if (!starts_without_case(line, "Content-Length:")) continue;
    const std::string_view digits = trimmed(line.substr(15));
    // The target is unsigned, so "-1" is an error, as is a number too big for std::size_t. The
    // check of end refuses digits followed by anything else, such as "11x".
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), request.body_length);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        request.body_length > max_body) {
      return http_parse::bad;
    }
  }
  // Cannot wrap below zero, because the four bytes of the empty line were found in received. Bytes
  // beyond the announced length do not matter: the request counts as whole.
  const std::size_t body_received = received.size() - (header_end + 4);
  return body_received >= request.body_length ? http_parse::whole : http_parse::incomplete;
}

std::string web_response(const http_request& request, const std::string& unit_name) {
  const std::string& path = request.path;
  const std::string html = "text/html";
  // Must come before the GET check, or the POST form would get 501. Any path that begins with
  // "/Forms/" is echoed.
  if (path.starts_with("/Forms/")) return response("200 OK", html, echo_page(request), body_end::length);
  // Decided before the path is looked at, so a POST to an unknown page is 501, not 404.
  if (request.method != "GET") {
    return response("501 Not Implemented", html, "<html>GET only</html>\r\n", body_end::length);
  }
  if (path == "/" || path == "/index.htm") return response("200 OK", html, index_page(unit_name), body_end::close);
  if (path == "/status.htm") {
    return response("200 OK", html, "<html><body><p>" + unit_name + ": ready</p></body></html>\r\n", body_end::length);
  }
  if (path == "/form.htm") return response("200 OK", html, form_page(), body_end::length);
  if (path == "/frames.htm") {
    return response("200 OK", html,
                    "<html><frameset cols=\"50%,50%\">\r\n<frame src=\"/status.htm\">\r\n"
                    "<frame SRC=\"plain.txt\">\r\n</frameset></html>\r\n",
                    body_end::length);
  }
  if (path == "/redirect.htm") {
    // Not built by response(), which would put "HTTP/1.0" and a Content-Type line in.
    return "HTTP/1.1 302 Found\r\nLocation: http://" + unit_name + "/status.htm\r\nContent-Length: 0\r\n\r\n";
  }
  if (path == "/refresh.htm") {
    return response("200 OK", html, "<html><body>Status follows.</body></html>\r\n", body_end::length,
                    "Refresh: 1; URL=http://" + unit_name + "/status.htm\r\n");
  }
  if (path == "/bare.htm") return "<HTML><BODY><A HREF=\"/status.htm\">Status</A></BODY></HTML>\r\n";
  if (path == "/plain.txt") {
    return response("200 OK", "text/plain",
                    "Unit " + unit_name + "\r\nThis text is sent as it is, <a href=\"/x\"> and all.\r\n",
                    body_end::length);
  }
  if (path == "/logo.gif") {
    // The size is given explicitly because the image holds zero bytes; a view made from the
    // pointer alone would end at the first of them.
    return response("200 OK", "image/gif",
                    std::string_view(reinterpret_cast<const char*>(logo_gif), sizeof logo_gif), body_end::length);
  }
  return response("404 Not Found", html, "<html><body>No such page.</body></html>\r\n", body_end::length);
}

std::optional<std::string> web_answer(std::string_view received, bool ended, const std::string& unit_name) {
  // An empty string and no value differ: the first means the peer is done and gets nothing, the
  // second means wait for more.
  if (received.empty()) return ended ? std::optional<std::string>(std::string()) : std::nullopt;
  http_request request;
  switch (parse_http_request(received, request)) {
    case http_parse::whole:
      return web_response(request, unit_name);
    case http_parse::incomplete:
      // A request cut off by the peer's end can never become whole, so it falls through to the 400
      // below.
      if (!ended) return std::nullopt;
      [[fallthrough]];
    case http_parse::bad:
      break;
  }
  return response("400 Bad Request", "text/html", "<html>Bad request</html>\r\n", body_end::length);
}

}  // namespace unitsim
