// Unit answers relayed to the browser, on socket pairs with the test clock;
// the machine is 10.0.0.5 and the unit KSV_000123.
#include "access_app/response_machine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "access_app/connection_io.h"
#include "access_app/gateway_trace.h"
#include "access_app/request_machine.h"
#include "access_app/testing/listed_units.h"
#include "access_app/testing/paired_connection.h"
#include "platform/testing/machine_setting.h"
#include "platform/trace.h"
#include "platform/unique_descriptor.h"

namespace {

using gateway_testing::paired_connection;
using namespace std::chrono_literals;

// The slash at the end stands for the leading slash of a link: "/status.htm" becomes GATEWAY
// followed by "status.htm", and so does the relative "status.htm".
constexpr const char* GATEWAY = "http://10.0.0.5:34/KSV_000123/";

// A connection whose request has gone to the unit.
void request_sent(paired_connection& pair) {
  // The unit side does not leave its waiting state before the browser side has come to this one,
  // so without it no step would read the answer.
  pair.connection.browser_state = request_state::WAIT_FOR_DISCONNECT;
  pair.connection.unit.long_wait_once = 1;
  // The port is process-wide and goes into the rewritten links; setting it for each connection
  // keeps a value left by another test out of them.
  gateway_port.store(GATEWAY_PORT);
}

// Steps the machine at most `steps` times while the connection runs.
void run(paired_connection& pair, int steps = 20) {
  // The limit keeps a machine that never ends its connection from hanging the test; the caller
  // then sees `status` still at 1.
  for (int step = 0; step < steps && pair.connection.status == 1; ++step) ipx2ip_machine(pair.connection);
}

// The unit's `answer` (then its close, when `unit_closes`) relayed on a
// connection whose request has gone to the unit, to the connection's end.
void relay(paired_connection& pair, const std::string& answer, bool unit_closes) {
  // The whole answer, and the close if there is one, are in place before the first step, so the
  // machine meets the end of the unit's side only after all of its data.
  request_sent(pair);
  pair.unit.send(answer);
  if (unit_closes) pair.unit.close();
  run(pair);
}

// What the browser has, once what is buffered for it has been sent (as the
// connection thread does at the end).
std::string browser_output(paired_connection& pair) {
  // The last part of the output may still sit in the connection's buffer, and the browser's end
  // would not show it.
  flush_buffer(pair.connection.browser);
  return pair.browser.received();
}

TEST(ResponseMachine, RelaysTheAnswerAsHttp10WithItsLinksLeadingBack) {
  const std::string g = GATEWAY;
  // 1200 + 13 + 21 = 1234 characters, the length the case announces. The link in the middle shows
  // that a body which is not HTML passes unchanged.
  const std::string plain_body = std::string(1200, 'p') + "<a href=\"/x\">" + std::string(21, 'q');
  // 51 characters from the unit. The rewriting adds 29 to the first link and 30 to the second, so
  // the browser gets 110; passing on the announced 51 would make it cut the page short.
  const std::string html_body = "<a href=\"/status.htm\">S</a>\r\n<img src=\"logo.gif\">\r\n";
  // 13 + 587 = 600 characters before the first line end. The short line after it has a link too,
  // which shows that rewriting stays off for the rest of the body and not just for the long line.
  const std::string long_line = "<a href=\"/x\">" + std::string(587, 'a') + "\r\n<a href=\"/y\">\r\n";
  const struct {
    const char* name;
    std::string answer;
    // False in the cases that announce a length the machine takes: the unit's side stays open
    // there, so its close cannot be what ends the body.
    bool unit_closes;
    // Everything the browser gets. "Connection: close" follows the unit's own header lines, and a
    // length, where one is passed on, comes after it. Empty where the unit sends no usable status
    // line: the connection then ends without any reply.
    std::string expected;
  } cases[] = {
      {"a redirect", "HTTP/1.1 302 Found\r\nLocation: http://KSV_000123/index.htm\r\nContent-Length: 0\r\n\r\n", false,
       "HTTP/1.0 302 Found\r\nLocation: http://10.0.0.5:34/KSV_000123/index.htm\r\nConnection: close\r\n\r\n"},
      {"text with a length, ended by the length",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1234\r\n\r\n" + plain_body, false,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: 1234\r\n\r\n" + plain_body},
      {"HTML with a length: rewritten, without the length",
       "HTTP/1.0 200 OK\r\ncontent-type: TEXT/HTML\r\nContent-Length: " + std::to_string(html_body.size()) +
           "\r\n\r\n" + html_body,
       false,
       "HTTP/1.0 200 OK\r\ncontent-type: TEXT/HTML\r\nConnection: close\r\n\r\n<a href=\"" + g +
           "status.htm\">S</a>\r\n<img src=\"" + g + "logo.gif\">\r\n"},
      {"a gzip encoding is not HTML",
       "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\nabc",
       false,
       "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/html\r\nConnection: close\r\n"
       "Content-Length: 3\r\n\r\nabc"},
      {"a negative length is not taken",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: -5\r\n\r\nshort", true,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nshort"},
      {"a bare HTML body", "<HTML><BODY><A HREF=\"/status.htm\">S</A></BODY></HTML>\r\n<a href=\"/b\">\r\n", true,
       "HTTP/1.0 200\r\nConnection: close\r\n\r\n<HTML><BODY><A HREF=\"" + g + "status.htm\">S</A></BODY></HTML>\r\n"
       "<a href=\"" + g + "b\">\r\n"},
      {"a bare body of other data", "plain text\r\n<a href=\"/b\">", true,
       "HTTP/1.0 200\r\nConnection: close\r\n\r\nplain text\r\n<a href=\"/b\">"},
      {"a 600-character body line: the rest of the body goes unchanged",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + long_line, true,
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + long_line},
      {"Refresh lines with and without the unit's name",
       "HTTP/1.0 200 OK\r\nRefresh: 1; URL=http://ksv_000123/status.htm\r\nRefresh: 2; URL=http://other/\r\n\r\n",
       true,
       "HTTP/1.0 200 OK\r\nRefresh: 1; URL=http://10.0.0.5:34/ksv_000123/status.htm\r\n"
       "Refresh: 2; URL=http://other/\r\nConnection: close\r\n\r\n"},
      {"a header line longer than a line goes whole, and is not the header's end",
       "HTTP/1.0 200 OK\r\nSet-Cookie: " + std::string(498, 'c') + "\r\nX: y\r\n\r\nbody\r\n", true,
       "HTTP/1.0 200 OK\r\nSet-Cookie: " + std::string(498, 'c') + "\r\nX: y\r\nConnection: close\r\n\r\nbody\r\n"},
      {"a status line without a blank", "HTTP/1.0\r\n\r\nbody", true, ""},
      {"the unit closes at once", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new pair, because the machine's state, counters and buffers live in the
    // connection.
    paired_connection pair;
    relay(pair, c.answer, c.unit_closes);
    // `run` also stops at its step limit, so the end of the connection has to be checked apart
    // from the output.
    EXPECT_EQ(pair.connection.status, -1);
    EXPECT_EQ(pair.connection.unit_state, response_state::GATEWAY_DEAD);
    EXPECT_EQ(browser_output(pair), c.expected);
  }
}

// Both conditions are tried one at a time, each with the other one met: first an unfinished
// request on a connected unit, then a finished request without a connection.
TEST(ResponseMachine, WaitsForTheWholeRequestAndTheUnit) {
  paired_connection pair;
  request_sent(pair);
  pair.connection.browser_state = request_state::GET_BODY;
  // The answer is there from the start, so it is the state of the request that holds the machine
  // back and not a lack of data.
  pair.unit.send("HTTP/1.0 200 OK\r\n");
  run(pair, 3);
  EXPECT_EQ(pair.connection.unit_state, response_state::WAIT_FOR_SPX_CONNECT);
  pair.connection.browser_state = request_state::WAIT_FOR_DISCONNECT;
  pair.connection.unit.connected = 0;
  run(pair, 3);
  EXPECT_EQ(pair.connection.unit_state, response_state::WAIT_FOR_SPX_CONNECT);
  EXPECT_EQ(browser_output(pair), "");
  pair.connection.unit.connected = 1;
  // One step is enough to leave the waiting state and relay the status line, so the machine is
  // already at the headers afterwards.
  run(pair, 1);
  EXPECT_EQ(pair.connection.unit_state, response_state::PROCESS_HEADERS);
  EXPECT_EQ(browser_output(pair), "HTTP/1.0 200 OK\r\n");
}

// Empty reads are counted over the whole body: data that comes after the first one does not start
// the count again.
TEST(ResponseMachine, ABodyWithoutLengthEndsAtItsSecondPause) {
  paired_connection pair;
  request_sent(pair);
  pair.unit.send("HTTP/1.0 200 OK\r\n\r\n<p>one</p>\r\n");
  // Stops right after the first empty read, which shows as the first entry in the test clock's
  // list of sleeps.
  for (int step = 0; step < 20 && pair.clock.sleeps().empty(); ++step) ipx2ip_machine(pair.connection);
  EXPECT_EQ(pair.connection.status, 1) << "the first pause";
  pair.unit.send("<p>two</p>\r\n");
  run(pair);
  EXPECT_EQ(pair.connection.status, -1) << "the second pause, though the pauses were not in a row";
  // Sent after the connection has ended, so it must not turn up in the output below.
  pair.unit.send("<p>three</p>\r\n");
  EXPECT_EQ(browser_output(pair), "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n<p>one</p>\r\n<p>two</p>\r\n");
  // One wait of half a second for each of the two empty reads, and none while data was there.
  EXPECT_EQ(pair.clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
}

TEST(ResponseMachine, ABareBodyEndsOnlyWhenTheUnitCloses) {
  paired_connection pair;
  request_sent(pair);
  pair.unit.send("<html>\r\n");
  // There is a single line to relay, so most of the ten steps find nothing to read. After a header
  // two such reads would end the body; a body that came without a header goes on.
  run(pair, 10);
  EXPECT_EQ(pair.connection.status, 1);
  EXPECT_EQ(pair.connection.unit_state, response_state::PROCESS_HTML_DATA);
  pair.unit.close();
  // The close is noticed in the very next step.
  run(pair, 1);
  EXPECT_EQ(pair.connection.status, -1);
}

// A request whose unit name carries script reaches the unit its name begins
// with, and the links of the unit's answer name that unit as the list holds
// it: nothing of the request's name is written into them. A listed name
// that could leave a link's quotes is written into none.
TEST(ResponseMachine, LinksNameTheMatchedUnitAsListedNeverAsRequested) {
  // The three links stand in three places: a header line, a script string in single quotes inside
  // an attribute, and an attribute in double quotes.
  const auto answer = [](const std::string& name) {
    return "HTTP/1.0 200 OK\r\nRefresh: 5; URL=http://" + name + "/s.htm\r\nContent-Type: text/html\r\n\r\n"
           "<a href=\"#\" onclick=\"window.open('/s.htm','w')\">S</a><img src=\"/logo.gif\">\r\n";
  };
  // Here the prefix has no slash at its end, as the links appended to it bring their own.
  const auto rewritten = [](const std::string& name) {
    const std::string g = "http://10.0.0.5:34/" + name;
    return "HTTP/1.0 200 OK\r\nRefresh: 5; URL=" + g + "/s.htm\r\nContent-Type: text/html\r\n"
           "Connection: close\r\n\r\n<a href=\"#\" onclick=\"window.open('" + g + "/s.htm','w')\">S</a><img src=\"" +
           g + "/logo.gif\">\r\n";
  };
  // The single quote would close the string in window.open('...'), so body links stay as the unit
  // sent them. The Refresh line has no quotes to leave and is still rewritten.
  const std::string unquoting = "Ev'il";
  const struct {
    const char* name;
    std::string listed;  // the unit's name in the list
    std::string path;    // of the browser's request
    std::string expected;
  } cases[] = {
      {"script after the name", "Evil", "/Evil',document.title='XSS@'+document.domain,'/", rewritten("Evil")},
      {"the name in another case", "Evil", "/eVIL-HTML/", rewritten("Evil")},
      {"a listed name with a quote", unquoting, "/" + unquoting + "-HTML/",
       "HTTP/1.0 200 OK\r\nRefresh: 5; URL=http://10.0.0.5:34/Ev'il/s.htm\r\nContent-Type: text/html\r\n"
       "Connection: close\r\n\r\n<a href=\"#\" onclick=\"window.open('/s.htm','w')\">S</a>"
       "<img src=\"/logo.gif\">\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    ipx_present.store(1);
    gateway_port.store(GATEWAY_PORT);
    const gateway_testing::listed_units units({c.listed});
    // Made after `units`, which starts the sockets stack, and so closed before `units` shuts the
    // stack down again.
    const plat::unique_socket spx = gateway_testing::listed_units::spx_socket();
    ASSERT_TRUE(spx.valid());
    // The connection only borrows the socket; `spx` goes on owning it.
    pair.connection.unit.socket = spx.get();
    // Unconnected at first, so that the request machine itself has to find the unit in the list
    // and connect to it.
    pair.connection.unit.connected = 0;
    pair.connection.browser.long_wait_once = 1;
    pair.browser.send("GET " + c.path + " HTTP/1.1\r\nHost: 10.0.0.5:34\r\n\r\n");
    for (int step = 0; step < 20 && pair.connection.browser_state != request_state::WAIT_FOR_DISCONNECT; ++step) {
      ip2ipx_machine(pair.connection);
    }
    // These two checks end the test when they fail: take_next below waits without a limit and
    // would hang if no connection had been made.
    ASSERT_EQ(pair.connection.browser_state, request_state::WAIT_FOR_DISCONNECT);
    ASSERT_EQ(pair.connection.unit.connected, 1);

    const plat::unique_fd unit = units.take_next(0);
    const std::string sent = answer(c.listed);
    ASSERT_EQ(::send(unit.get(), sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    ::shutdown(unit.get(), SHUT_WR);
    // The answer crosses a TCP connection: the machine waits for it as long
    // as it takes, and the unit's end of its side ends the body at the latest.
    while (pair.connection.status == 1) ipx2ip_machine(pair.connection);
    EXPECT_EQ(browser_output(pair), c.expected);
  }
}

// The last line of an HTML body may come without its line end, or be a
// single character: it goes to the browser rewritten as the other lines,
// and counts towards the announced length, however the body ends.
TEST(ResponseMachine, TheLastLineOfAnHtmlBodyComesEvenWithoutItsLineEnd) {
  // The cases pair the ways a body can end with last lines that have no line end or are one
  // character long.
  const std::string g = GATEWAY;
  const std::string html_head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
  const std::string browser_head = html_head + "Connection: close\r\n\r\n";
  const std::string unended = "<html>\r\n<a href=\"/x.htm\">X</a></html>";
  const std::string unended_rewritten = "<html>\r\n<a href=\"" + g + "x.htm\">X</a></html>";
  // Announces the size of the body as the unit sends it, before any link grows.
  const auto with_length = [&](const std::string& body) {
    return html_head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    const char* name;
    std::string body;
    std::string answer;
    bool unit_closes;
    std::string expected_body;
    // The close ends the body without a wait. With a length, the last line goes out after one
    // empty read and completes the count; without a length, the second empty read ends the body.
    std::size_t pauses;  // waits of 0.5 s for the unit before the end
  } cases[] = {
      {"ended by the unit's close", unended, html_head + "\r\n" + unended, true, unended_rewritten, 0},
      {"ended by the announced length", unended, with_length(unended), false, unended_rewritten, 1},
      {"ended by the second pause", unended, html_head + "\r\n" + unended, false, unended_rewritten, 2},
      {"the shortest, by the length", "<html>\r\n</html>", with_length("<html>\r\n</html>"), false,
       "<html>\r\n</html>", 1},
      {"a one-character last line, by the close", "<p>\r\n>", html_head + "\r\n<p>\r\n>", true, "<p>\r\n>", 0},
      {"a one-character last line, by the length", "<p>\r\n\n", with_length("<p>\r\n\n"), false, "<p>\r\n\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    relay(pair, c.answer, c.unit_closes);
    EXPECT_EQ(pair.connection.status, -1);
    EXPECT_EQ(browser_output(pair), browser_head + c.expected_body);
    // Counts the unit's own characters and not those written to the browser: `unended` counts as
    // 37, though its rewritten form has 66.
    EXPECT_EQ(pair.connection.unit.body_count, static_cast<std::int32_t>(c.body.size()));
    // As many entries of 500 ms as there are pauses: 2 gives {500ms, 500ms}, 0 an empty list.
    EXPECT_EQ(pair.clock.sleeps(), std::vector<std::chrono::milliseconds>(c.pauses, 500ms));
  }
}

// The trace names the state the step starts in, not the one it moves to. The value 9, which is no
// state, is traced as GATEWAY_DEAD.
TEST(ResponseMachine, EachStepTracesTheStateItRunsIn) {
  const struct {
    response_state state;
    const char* trace;
  } cases[] = {
      {response_state::INITIALIZE, "ipx2ip_machine(): state = INITIALIZE\n"},
      {response_state::WAIT_FOR_SPX_CONNECT, "ipx2ip_machine(): state = WAIT_FOR_SPX_CONNECT\n"},
      {response_state::PROCESS_STATUS_LINE, "ipx2ip_machine(): state = PROCESS_STATUS_LINE\n"},
      {response_state::PROCESS_HEADERS, "ipx2ip_machine(): state = PROCESS_HEADERS\n"},
      {response_state::PROCESS_HTML_DATA, "ipx2ip_machine(): state = PROCESS_HTML_DATA\n"},
      {response_state::PROCESS_OTHER_DATA, "ipx2ip_machine(): state = PROCESS_OTHER_DATA\n"},
      {response_state::GATEWAY_DEAD, "ipx2ip_machine(): state = GATEWAY_DEAD\n"},
      {static_cast<response_state>(9), "ipx2ip_machine(): state = GATEWAY_DEAD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    paired_connection pair;
    request_sent(pair);
    pair.connection.unit_state = c.state;
    std::vector<std::string> traces;
    // The sink holds a reference to the local `traces`, so it is taken out again before the
    // checks: a failed ASSERT leaves the test at once, and a sink still in place would then refer
    // to a destroyed vector.
    plat::set_trace_sink([&](const char*, int, const char* text) { traces.emplace_back(text); });
    set_gateway_tracing(true);
    ipx2ip_machine(pair.connection);
    set_gateway_tracing(false);
    plat::set_trace_sink(nullptr);
    ASSERT_FALSE(traces.empty());
    // Only the first trace is compared, since the step itself may trace more after it.
    EXPECT_EQ(traces[0], c.trace);
  }
}

TEST(ResponseMachine, AStateOutsideTheMachineEndsTheConnection) {
  paired_connection pair;
  // No request is set up here: an unknown state ends the connection in one step, whatever the
  // browser side has done.
  pair.connection.unit_state = static_cast<response_state>(9);
  ipx2ip_machine(pair.connection);
  EXPECT_EQ(pair.connection.unit_state, response_state::GATEWAY_DEAD);
  EXPECT_EQ(pair.connection.status, -1);
}

}  // namespace
