/*
 * Checks the parser, the pages and the joining of the two, each at its own level. The first two
 * tests call parse_http_request directly, the page test calls web_response through get(), and the
 * last two go through web_answer with raw bytes, as a connection would. The unit is named "Lab"
 * throughout, so links that carry the name can be compared as fixed text.
 */
#include "tools/unitsim/web_pages.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

// The lower-case header name and the two blanks before 11 are part of the test: they need the
// comparison without case and the trimming. The body "text=hello!" is exactly 11 bytes, so
// changing it means changing the number.
const std::string post_request =
    "POST /Forms/echo?x=1 HTTP/1.0\r\nHost: Lab\r\ncontent-length:  11\r\n\r\ntext=hello!";

TEST(WebPages, RequestIsWholeOnlyWithItsBody) {
  // Split at every byte: incomplete until the last one.
  for (std::size_t cut = 0; cut < post_request.size(); ++cut) {
    http_request request;
    EXPECT_EQ(parse_http_request(std::string_view(post_request).substr(0, cut), request), http_parse::incomplete) << cut;
  }
  http_request request;
  ASSERT_EQ(parse_http_request(post_request, request), http_parse::whole);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/Forms/echo");
  EXPECT_EQ(request.query, "x=1");
  EXPECT_EQ(request.body_length, 11u);

  // Uses the object the POST has just filled, so path "/" and length 0 also show that old values
  // are cleared.
  ASSERT_EQ(parse_http_request("GET / HTTP/1.1\r\n\r\n", request), http_parse::whole);
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.body_length, 0u);
}

// Each case fails at a different point: no blank, one blank, a target without a leading slash, an
// empty method, another protocol, then lengths that are not a number, negative, or above max_body
// (131072).
TEST(WebPages, RefusesWhatIsNotARequest) {
  const char* cases[] = {
      "GET\r\n\r\n",
      "GET /\r\n\r\n",
      "GET index.htm HTTP/1.0\r\n\r\n",
      " / HTTP/1.0\r\n\r\n",
      "GET / FTP/1.0\r\n\r\n",
      "POST / HTTP/1.0\r\nContent-Length: ten\r\n\r\n",
      "POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n",
      "POST / HTTP/1.0\r\nContent-Length: 999999999\r\n\r\n",
  };
  for (const char* c : cases) {
    http_request request;
    EXPECT_EQ(parse_http_request(c, request), http_parse::bad) << c;
  }
  http_request request;
  // 20000 bytes exceed max_header (16384) and hold no empty line, so the answer is bad instead of
  // incomplete.
  EXPECT_EQ(parse_http_request(std::string(20000, 'x'), request), http_parse::bad) << "a header without end";
}

// Skips the parser: query stays empty and body_length 0, and path is matched exactly as given.
std::string get(const std::string& path) {
  http_request request;
  request.method = "GET";
  request.path = path;
  return web_response(request, "Lab");
}

TEST(WebPages, ServesEachPageAsItsKindNeeds) {
  const struct {
    const char* path;
    const char* start;
    std::vector<std::string> contains;
  } cases[] = {
      {"/", "HTTP/1.0 200 OK\r\n", {"Content-Type: text/html\r\n", "<h1>Lab</h1>"}},
      {"/index.htm",
       "HTTP/1.0 200 OK\r\n",
       {"href=\"/status.htm\"", "href=\"form.htm\"", "SRC=\"logo.gif\"", "HREF=\"http://Lab/plain.txt\"",
        "href=\"http://www.example.com/\"", "href=\"javascript:status_window()\"", "href=status.htm",
        "window.open(\"/status.htm\"", "action=\"/Forms/echo\""}},
      {"/status.htm", "HTTP/1.0 200 OK\r\n", {"Content-Length: ", "Lab: ready"}},
      {"/form.htm", "HTTP/1.0 200 OK\r\n", {"method=\"GET\" action=\"/Forms/echo\"", "method=\"POST\" action=\"/Forms/echo\""}},
      {"/frames.htm", "HTTP/1.0 200 OK\r\n", {"<frame src=\"/status.htm\">", "<frame SRC=\"plain.txt\">"}},
      {"/redirect.htm", "HTTP/1.1 302 Found\r\n", {"\r\nLocation: http://Lab/status.htm\r\n"}},
      {"/refresh.htm", "HTTP/1.0 200 OK\r\n", {"\r\nRefresh: 1; URL=http://Lab/status.htm\r\n"}},
      {"/bare.htm", "<HTML><BODY>", {}},
      {"/plain.txt", "HTTP/1.0 200 OK\r\n", {"Content-Type: text/plain\r\n", "Content-Length: "}},
      {"/logo.gif", "HTTP/1.0 200 OK\r\n", {"Content-Type: image/gif\r\n", "Content-Length: 43\r\n", "GIF89a"}},
      {"/nothing.htm", "HTTP/1.0 404 Not Found\r\n", {}},
  };
  for (const auto& c : cases) {
    const std::string page = get(c.path);
    EXPECT_TRUE(page.starts_with(c.start)) << c.path << ":\n" << page;
    for (const auto& part : c.contains) EXPECT_NE(page.find(part), std::string::npos) << c.path << ": " << part;
    // An announced length is the body's.
    const auto length_at = page.find("Content-Length: ");
    // Pages without the line, such as /bare.htm, are passed over. The 16 below is the length of
    // "Content-Length: ", so the text compared is the number alone.
    if (length_at != std::string::npos) {
      const auto body_at = page.find("\r\n\r\n") + 4;
      EXPECT_EQ(std::to_string(page.size() - body_at), page.substr(length_at + 16, page.find("\r\n", length_at) - length_at - 16))
          << c.path;
    }
  }
  EXPECT_EQ(get("/").find("Content-Length"), std::string::npos) << "the index ends with the connection";
}

TEST(WebPages, FormsEchoMethodQueryAndBodyLength) {
  const struct {
    std::string request;
    std::vector<std::string> contains;
  } cases[] = {
      {post_request, {"Method: POST", "Query: x=1", "Body length: 11", "href=\"form.htm\">Back to the previous page"}},
      {"GET /Forms/echo?q=1 HTTP/1.0\r\n\r\n", {"Method: GET", "Query: q=1", "Body length: 0"}},
  };
  for (const auto& c : cases) {
    // ended is false, so an answer here also shows that a whole request is not held back until the
    // peer closes.
    const auto answer = web_answer(c.request, false, "Lab");
    ASSERT_TRUE(answer) << c.request;
    for (const auto& part : c.contains) EXPECT_NE(answer->find(part), std::string::npos) << part << " in\n" << *answer;
  }
}

TEST(WebPages, AnswersOnceTheRequestIsWholeOrEnded) {
  // The empty line is still missing: the same bytes mean waiting while the peer may send more, and
  // 400 in the next check once it has ended.
  EXPECT_FALSE(web_answer("GET / HTTP/1.0\r\n", false, "Lab"));
  EXPECT_TRUE(web_answer("GET / HTTP/1.0\r\n", true, "Lab")->starts_with("HTTP/1.0 400 "));
  EXPECT_TRUE(web_answer("HELLO\r\n\r\n", false, "Lab")->starts_with("HTTP/1.0 400 "));
  // Holds only for a value that is an empty string; an empty optional would not compare equal to
  // "".
  EXPECT_EQ(web_answer("", true, "Lab"), "");
  // HEAD parses as a whole request, so the refusal comes from web_response as 501 and not from the
  // parser as 400.
  EXPECT_TRUE(web_answer("HEAD / HTTP/1.0\r\n\r\n", false, "Lab")->starts_with("HTTP/1.0 501 "));
}

}  // namespace
}  // namespace unitsim
