// Browser requests turned into unit requests, on socket pairs with the test
// clock; the machine's name is 10.0.0.5.
#include "access_app/request_machine.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access_app/gateway_trace.h"
#include "access_app/local_pages.h"
#include "access_app/refresh_reply.h"
#include "access_app/testing/paired_connection.h"
#include "discovery/sap_servers.h"
#include "platform/drives.h"
#include "platform/testing/machine_setting.h"
#include "platform/trace.h"

namespace {

using gateway_testing::paired_connection;

// Each test starts on a socket pair of its own with the IPX stack marked present, so a test that
// clears `ipx_present` leaves nothing behind for the next one.
class RequestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    ipx_present.store(1);
    // Grants the browser one long first wait; EndsWithoutAReplyOnRequestsItCannotServe shows its
    // length, 5000 ms before the 500 ms ones.
    pair_.connection.browser.long_wait_once = 1;
  }
  void TearDown() override { set_refresh_reply(nullptr); }

  // Steps the machine until it rests or ends; its last state.
  request_state run() {
    // WAIT_FOR_DISCONNECT has to stop the loop, because the machine stays in it while the
    // browser's end is open. The bound of 20 turns a machine that makes no progress into a failed
    // expectation instead of a hang.
    for (int step = 0; step < 20 && pair_.connection.status == 1 &&
                       pair_.connection.browser_state != request_state::WAIT_FOR_DISCONNECT;
         ++step) {
      ip2ipx_machine(pair_.connection);
    }
    return pair_.connection.browser_state;
  }

  paired_connection pair_;
};

// Runs whole requests and compares the exact bytes the unit gets. The rows fix where the unit's
// name ends: at the last dash of the first segment, so "Lab-2-east-html" gives "Lab-2-east" and
// "Lab-2" gives "Lab".
TEST_F(RequestMachine, TurnsTheRequestLineIntoAnHttp10RequestForTheUnit) {
  // A unit name keeps at most 79 characters. Of these 100 the first 79 become the name and the
  // other 21 stay at the front of the URL sent to the unit.
  const std::string segment_100(100, 'N');
  const struct {
    const char* name;
    std::string request_line;
    std::string unit_request;
    std::string unit_name;
  } cases[] = {
      {"the list page's link", "GET /KSV_000123-HTML/ HTTP/1.1\r\n", "GET / HTTP/1.0\r\n", "KSV_000123"},
      {"a unit named with dashes", "GET /Lab-2-east-html/a.htm HTTP/1.1\r\n", "GET /a.htm HTTP/1.0\r\n",
       "Lab-2-east"},
      {"a segment without the gateway's ending", "GET /Lab-2/a.htm HTTP/1.1\r\n", "GET /a.htm HTTP/1.0\r\n",
       "Lab"},
      {"only the ending", "GET /-HTML/ HTTP/1.1\r\n", "GET / HTTP/1.0\r\n", ""},
      {"a form with a query", "POST /KSV_000123/Forms/set?x=1 HTTP/1.1\r\n", "POST /Forms/set?x=1 HTTP/1.0\r\n",
       "KSV_000123"},
      {"slashes and backslashes before the name, a backslash after it",
       "GET //\\/\\KSV_000123\\status.htm HTTP/1.1\r\n", "GET \\status.htm HTTP/1.0\r\n", "KSV_000123"},
      {"a first segment of 100 characters", "GET /" + segment_100 + "/x HTTP/1.1\r\n",
       "GET " + segment_100.substr(79) + "/x HTTP/1.0\r\n", segment_100.substr(0, 79)},
      {"only the name", "GET /KSV_000123 HTTP/1.0\r\n", "GET / HTTP/1.0\r\n", "KSV_000123"},
      {"no name", "GET / HTTP/1.0\r\n", "GET / HTTP/1.0\r\n", ""},
      {"tabs and a bare line feed", "HEAD\t/Lab/a.htm\tHTTP/1.0\n", "HEAD /a.htm HTTP/1.0\r\n", "Lab"},
      {"a carriage return inside the line ends the URL", "GET /Lab/a\rInjected: 1 HTTP/1.1\r\n",
       "GET /a HTTP/1.0\r\n", "Lab"},
  };
  // Every row gets a fresh pair, since a connection serves one request and the unit's end must
  // hold that row's bytes alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    pair.connection.browser.long_wait_once = 1;
    // The added empty line completes the header; without it the machine would go on waiting for
    // header lines and not reach the body.
    pair.browser.send(c.request_line + "\r\n");
    for (int step = 0; step < 20 && pair.connection.browser_state != request_state::WAIT_FOR_DISCONNECT; ++step) {
      ip2ipx_machine(pair.connection);
    }
    EXPECT_EQ(pair.connection.status, 1);
    EXPECT_EQ(pair.connection.browser_state, request_state::WAIT_FOR_DISCONNECT);
    EXPECT_STREQ(pair.connection.local_address, "10.0.0.5");
    // With no Host or other header line in the request, the request line and the empty line are
    // all that the unit may see.
    EXPECT_EQ(pair.unit.received(), c.unit_request + "\r\n");
    EXPECT_EQ(pair.connection.unit.unit_name, c.unit_name);
  }
}

// Each row breaks one precondition of a request, and the connection must then end without a byte
// to either side. The sizes sit on the limits: a 100 character method and a 352 character URL
// ("/Lab/" is 5, plus 347) fill METHOD_SIZE and URL_SIZE and leave no room for the terminating
// zero. The overlong line has 18 + 500 = 518 characters before its line end.
TEST_F(RequestMachine, EndsWithoutAReplyOnRequestsItCannotServe) {
  const struct {
    const char* name;
    std::string sent;
    // The value `ipx_present` takes for the row; the request of the row that clears it is
    // otherwise a good one.
    bool ipx;
  } cases[] = {
      {"one word", "GET\r\n\r\n", true},
      {"two characters", "G\n\r\n", true},
      {"a method of 100 characters", std::string(100, 'M') + " /Lab/ HTTP/1.0\r\n\r\n", true},
      {"a URL of 352 characters", "GET /Lab/" + std::string(347, 'u') + " HTTP/1.0\r\n\r\n", true},
      {"a request line longer than 511 characters", "GET /Lab/ HTTP/1.0" + std::string(500, ' ') + "\r\n\r\n",
       true},
      {"no IPX stack", "GET /Lab/ HTTP/1.0\r\n\r\n", false},
      {"nothing within the waits", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    pair.connection.browser.long_wait_once = 1;
    ipx_present.store(c.ipx ? 1 : 0);
    pair.browser.send(c.sent);
    // Resting in WAIT_FOR_DISCONNECT does not end this loop early: these connections must end
    // although the browser never closes its side.
    for (int step = 0; step < 20 && pair.connection.status == 1; ++step) ip2ipx_machine(pair.connection);
    EXPECT_EQ(pair.connection.status, -1);
    EXPECT_EQ(pair.connection.browser_state, request_state::END);
    EXPECT_EQ(pair.unit.received(), "");
    EXPECT_EQ(pair.browser.received(), "");
  }
  // The browser had the long first wait and four short ones for its line.
  paired_connection pair;
  pair.connection.browser.long_wait_once = 1;
  for (int step = 0; step < 20 && pair.connection.status == 1; ++step) ip2ipx_machine(pair.connection);
  using std::chrono::milliseconds;
  // A silent browser is given 5000 + 4 * 500 = 7000 ms in all. The test clock records the sleeps,
  // so order and number are both checked.
  EXPECT_EQ(pair.clock.sleeps(), (std::vector<milliseconds>{milliseconds(5000), milliseconds(500), milliseconds(500),
                                                            milliseconds(500), milliseconds(500)}));
}

// Calls the filter directly, without stepping the machine. The rows show that a name must match as
// a whole: "accept:" and "Accept-Encoding:" are dropped while "Accept-Language:" and
// "Accept-Charset:" stay. A foreign Host line is merely kept here; refusing such a request is not
// this function's part, as AnswersOnlyRequestsWhoseHostNamesThisHost shows for the whole machine.
TEST_F(RequestMachine, FiltersHeaderLinesAndNamesTheUnitAsHost) {
  const struct {
    const char* line;
    header_verdict verdict;
    // Null for dropped lines, whose text no longer matters to the caller.
    const char* sent;  // the line after filtering
  } cases[] = {
      {"Keep-Alive: 300\r\n", header_verdict::drop, nullptr},
      {"Connection: keep-alive\r\n", header_verdict::drop, nullptr},
      {"Referer: http://10.0.0.5:34/KSV_000123/\r\n", header_verdict::drop, nullptr},
      {"accept: */*\r\n", header_verdict::drop, nullptr},
      {"User-Agent: Mozilla\r\n", header_verdict::drop, nullptr},
      {"Content-Type: text/plain\r\n", header_verdict::drop, nullptr},
      {"Accept-Encoding: gzip\r\n", header_verdict::drop, nullptr},
      {"Accept-Language: en\r\n", header_verdict::keep, "Accept-Language: en\r\n"},
      {"Accept-Charset: utf-8\r\n", header_verdict::keep, "Accept-Charset: utf-8\r\n"},
      {"Host: 10.0.0.5:34\r\n", header_verdict::rewritten, "Host: KSV_000123\r\n"},
      {"HOST: 10.0.0.5\r\n", header_verdict::rewritten, "Host: KSV_000123\r\n"},
      {"Host: printer.example\r\n", header_verdict::keep, "Host: printer.example\r\n"},
      {"Content-Length: 5\r\n", header_verdict::keep, "Content-Length: 5\r\n"},
      {"Cookie: a=b\r\n", header_verdict::keep, "Cookie: a=b\r\n"},
      {"Authorization: Basic eA==\r\n", header_verdict::keep, "Authorization: Basic eA==\r\n"},
  };
  // The Host rows depend on the local address, which a running machine fills in; no step runs
  // here, so the test sets it.
  std::strcpy(pair_.connection.local_address, "10.0.0.5");
  for (const auto& c : cases) {
    char line[GATEWAY_BUFFER_SIZE];
    std::strcpy(line, c.line);
    EXPECT_EQ(filter_request_header(pair_.connection, line), c.verdict) << c.line;
    if (c.sent != nullptr) {
      EXPECT_STREQ(line, c.sent);
    }
  }
}

// Lines too long for one read arrive in pieces, and the later pieces carry no header name. They
// must share the fate of the first: no trace of the long Referer may reach the unit, and the long
// Cookie must arrive unbroken.
TEST_F(RequestMachine, SendsTheKeptHeaderAndTheBodyAndDropsLongLinesWhole) {
  const std::string long_referer =
      "Referer: http://10.0.0.5:34/KSV_000123/Forms/echo?q=" + std::string(600, 'q') + "\r\n";
  const std::string long_cookie = "Cookie: c=" + std::string(700, 'c') + "\r\n";
  pair_.browser.send("POST /KSV_000123/Forms/echo HTTP/1.1\r\nHost: 10.0.0.5:34\r\nUser-Agent: x\r\n" + long_referer +
                     long_cookie + "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(run(), request_state::WAIT_FOR_DISCONNECT);
  EXPECT_EQ(pair_.unit.received(), "POST /Forms/echo HTTP/1.0\r\nHost: KSV_000123\r\n" + long_cookie +
                                       "Content-Length: 5\r\n\r\nhello");

  // Once the unit has answered, no more body goes to it.
  pair_.connection.browser_state = request_state::GET_BODY;
  // Puts the machine back into the body step by hand, with the unit's answer already begun, which
  // is the condition under test.
  pair_.connection.unit.data_seen = 1;
  pair_.browser.send("late");
  ip2ipx_machine(pair_.connection);
  EXPECT_EQ(pair_.connection.browser_state, request_state::WAIT_FOR_DISCONNECT);
  // The earlier call took everything received until then, so an empty string here means that
  // "late" was not passed on.
  EXPECT_EQ(pair_.unit.received(), "");
}

// The name is matched without regard to case, and the second line shows that an ending after a
// dash and a further path do not hinder it.
TEST_F(RequestMachine, RefreshRequestsGetTheRefreshServicesReply) {
  set_refresh_reply([](char* text, int size) {
    std::snprintf(text, static_cast<std::size_t>(size), "HTTP/1.0 200\n\nrefreshed");
  });
  for (const char* line : {"GET /$$REFRESH$ HTTP/1.1\r\n", "GET /$$Refresh$-x/more HTTP/1.0\r\n"}) {
    // The refresh reply needs no unit, so it must also come without an IPX stack, where a request
    // for a unit ends unanswered.
    for (const int ipx : {1, 0}) {
      SCOPED_TRACE(std::string(line) + (ipx ? "" : " without IPX"));
      paired_connection pair;
      plat::testing::set_machine_setting("Host Name", "10.0.0.5");
      ipx_present.store(ipx);
      pair.browser.send(std::string(line) + "Host: 10.0.0.5:34\r\n\r\n");
      for (int step = 0; step < 20 && pair.connection.status == 1; ++step) ip2ipx_machine(pair.connection);
      EXPECT_EQ(pair.connection.status, -1);
      EXPECT_EQ(pair.browser.received(), "HTTP/1.0 200\n\nrefreshed");
      EXPECT_EQ(pair.unit.received(), "");
    }
  }
  // Null puts the default service back, whose text is then read directly.
  set_refresh_reply(nullptr);
  char text[2048];
  refresh_reply(text, sizeof text);
  EXPECT_STREQ(text, REFRESH_RUNNING_REPLY) << "the default service";
}

// A Host header must name this host (the machine is 10.0.0.5 here; own_host_test
// has every form of name); refused requests get a short 400 reply and nothing
// reaches the unit. The gateway's own answers are requests too.
TEST_F(RequestMachine, AnswersOnlyRequestsWhoseHostNamesThisHost) {
  set_refresh_reply([](char* text, int size) {
    std::snprintf(text, static_cast<std::size_t>(size), "HTTP/1.0 200\n\nrefreshed");
  });
  const struct {
    const char* name;
    const char* path;
    std::string header;
    // Whether the request is answered or passed on; false means the 400 reply and an ended
    // connection.
    bool served;
  } cases[] = {
      {"the dotted local address", "/KSV_000123/", "Host: 10.0.0.5\r\n", true},
      {"the dotted local address and port", "/KSV_000123/", "Host: 10.0.0.5:34\r\n", true},
      {"localhost", "/KSV_000123/", "host: LOCALHOST:34\r\n", true},
      {"a loopback address", "/KSV_000123/", "Host: 127.0.0.1\r\n", true},
      {"no Host header, as HTTP/1.0 browsers send", "/KSV_000123/", "", true},
      {"another site's name", "/KSV_000123/", "Host: printer.example\r\n", false},
      {"another site's name after other lines", "/KSV_000123/",
       "Accept-Language: en\r\nCookie: a=b\r\nHost: rebound.example:34\r\n", false},
      {"another host's address", "/KSV_000123/", "Host: 10.0.0.6:34\r\n", false},
      {"a refresh for this host", "/$$Refresh$", "Host: 10.0.0.5:34\r\n", true},
      {"a refresh for another site", "/$$Refresh$", "Host: rebound.example\r\n", false},
      {"the help page for another site", "/$$Help$", "Host: rebound.example\r\n", false},
  };
  // The three outcomes need different checks: refused, answered by the refresh service, or passed
  // to the unit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paired_connection pair;
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    ipx_present.store(1);
    pair.connection.browser.long_wait_once = 1;
    // A line follows the Host header in every row, so the verdict cannot depend on Host being the
    // last line.
    pair.browser.send(std::string("GET ") + c.path + " HTTP/1.1\r\n" + c.header + "User-Agent: x\r\n\r\n");
    for (int step = 0; step < 20 && pair.connection.status == 1 &&
                       pair.connection.browser_state != request_state::WAIT_FOR_DISCONNECT;
         ++step) {
      ip2ipx_machine(pair.connection);
    }
    const std::string to_browser = pair.browser.received();
    const std::string to_unit = pair.unit.received();
    if (!c.served) {
      EXPECT_EQ(pair.connection.status, -1);
      EXPECT_TRUE(to_browser.starts_with("HTTP/1.0 400 Bad Request\r\n")) << to_browser;
      EXPECT_NE(to_browser.find("\r\nConnection: close\r\n\r\n<HTML>"), std::string::npos) << to_browser;
      // Holds even for the row with Accept-Language and Cookie ahead of its Host line, both lines
      // the filter keeps: neither they nor the request line may have left before the refusal.
      EXPECT_EQ(to_unit, "");
    } else if (std::string(c.path) == "/$$Refresh$") {
      EXPECT_EQ(to_browser, "HTTP/1.0 200\n\nrefreshed");
    } else {
      EXPECT_EQ(pair.connection.browser_state, request_state::WAIT_FOR_DISCONNECT);
      // Only the start and the end are compared, because the Host line between them is missing in
      // the row that sends none.
      EXPECT_TRUE(to_unit.starts_with("GET / HTTP/1.0\r\n")) << to_unit;
      EXPECT_TRUE(to_unit.ends_with("\r\n\r\n")) << to_unit;
      EXPECT_EQ(to_browser, "");
    }
  }
}

// The program's pages, from their files on the machine's drive.
std::string page_of_test(const char* name) {
  // Maps every name but the help page's to a file that no test creates, which makes the list page
  // the missing one.
  return ::strcasecmp(name, HELP_PAGE_NAME) == 0 ? "C:\\help.htm" : "C:\\Missing.htm";
}

// Covers a page that exists and one that does not. The file has 5000 bytes so that the reply has
// to be put together from several reads.
TEST_F(RequestMachine, TheProgramsOwnPagesAreServedFromTheirFiles) {
  const std::string help(5000, 'h');  // more than one block
  set_local_page_source(page_of_test);
  const std::string found = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
  struct row {
    const char* line;
    bool served;
  };
  for (const row& r : {row{"GET /$$Help$ HTTP/1.1\r\n", true}, row{"GET /$$HELP$/x HTTP/1.0\r\n", true},
                       row{"GET /$$List$ HTTP/1.1\r\n", false}}) {
    SCOPED_TRACE(r.line);
    paired_connection pair;  // on a machine of its own
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    // Directory and file are made after the pair, because the drive path belongs to the machine
    // the pair has just set up.
    std::filesystem::create_directories(plat::host_path("C:\\"));
    std::ofstream(plat::host_path("C:\\help.htm"), std::ios::binary) << help;
    pair.browser.send(std::string(r.line) + "Host: 10.0.0.5:34\r\n\r\n");
    for (int step = 0; step < 20 && pair.connection.status == 1; ++step) ip2ipx_machine(pair.connection);
    EXPECT_EQ(pair.connection.status, -1);
    const std::string reply = pair.browser.received();
    if (r.served) {
      EXPECT_EQ(reply, found + help);
    } else {
      // A page whose file cannot be found still gets a reply, unlike a unit that cannot be found.
      EXPECT_TRUE(reply.starts_with("HTTP/1.0 404 Not Found\r\n")) << reply;
    }
    EXPECT_EQ(pair.unit.received(), "");
  }
  // The page source is process-wide as well; with null, even the help page's name gives no file.
  set_local_page_source(nullptr);
  EXPECT_EQ(local_page_file(HELP_PAGE_NAME), "") << "no pages without the program";
  EXPECT_EQ(local_page_file("KSV_000123"), "");
}

// The list of units is emptied and the link marked as not made, so "Missing" cannot be found. The
// browser gets no error page, just the end of the connection.
TEST_F(RequestMachine, AUnitMissingFromTheListEndsTheConnectionOnceTheRequestIsComplete) {
  sap_server_count = 0;
  pair_.connection.unit.connected = 0;
  pair_.browser.send("GET /Missing/ HTTP/1.0\r\n\r\n");
  for (int step = 0; step < 20 && pair_.connection.status == 1; ++step) ip2ipx_machine(pair_.connection);
  EXPECT_EQ(pair_.connection.status, -1);
  EXPECT_EQ(pair_.browser.received(), "");
}

// Sets each state directly and runs one step from it. END and 6, the first value past the last
// state, are both traced as UNKNOWN.
TEST_F(RequestMachine, EachStepTracesTheStateItRunsIn) {
  const struct {
    request_state state;
    const char* trace;
  } cases[] = {
      {request_state::INITIALIZE, "ip2ipx_machine(): state = INITIALIZE\n"},
      {request_state::NEW_REQUEST, "ip2ipx_machine(): state = NEW_REQUEST\n"},
      {request_state::GET_REQUEST_HEADER, "ip2ipx_machine(): state = GET_REQUEST_HEADER\n"},
      {request_state::GET_HEADER, "ip2ipx_machine(): state = GET_HEADER\n"},
      {request_state::GET_BODY, "ip2ipx_machine(): state = GET_BODY\n"},
      {request_state::WAIT_FOR_DISCONNECT, "ip2ipx_machine(): state = WAIT_FOR_DISCONNECT\n"},
      {request_state::END, "ip2ipx_machine(): state = UNKNOWN\n"},
      {static_cast<request_state>(6), "ip2ipx_machine(): state = UNKNOWN\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    paired_connection pair;
    plat::testing::set_machine_setting("Host Name", "10.0.0.5");
    pair.connection.browser_state = c.state;
    std::vector<std::string> traces;
    // The sink holds a reference to `traces`, so it must be taken out again before this pass of
    // the loop ends and the vector goes.
    plat::set_trace_sink([&](const char*, int, const char* text) { traces.emplace_back(text); });
    set_gateway_tracing(true);
    ip2ipx_machine(pair.connection);
    set_gateway_tracing(false);
    plat::set_trace_sink(nullptr);
    // Stops the test here when nothing was traced; reading the first element of an empty vector
    // would be undefined.
    ASSERT_FALSE(traces.empty());
    // Only the first trace is compared, since the step that follows may write traces of its own.
    EXPECT_EQ(traces[0], c.trace);
  }
}

// A step's failure stores END, but a value outside the enum has no step: `status` alone reports
// the end, and the 6 stays to be seen.
TEST_F(RequestMachine, AStateOutsideTheMachineEndsTheConnectionAndStays) {
  pair_.connection.browser_state = static_cast<request_state>(6);
  ip2ipx_machine(pair_.connection);
  EXPECT_EQ(pair_.connection.status, -1);
  EXPECT_EQ(pair_.connection.browser_state, static_cast<request_state>(6));
}

}  // namespace
