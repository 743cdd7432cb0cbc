// The gateway end to end on the test's own loopback address: unitsim plays
// an IPX unit whose pages are reached over SPX, the gateway serves on a
// free port, and a plain HTTP client plays the browser. Each request takes
// the gateway's half-second end-of-request pause.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <system_error>

#include "access_app/gateway_listener.h"
#include "access_app/refresh_reply.h"
#include "access_app/testing/gateway_fixture.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/testing/loopback.h"
#include "platform/testing/machine_setting.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace {

using namespace gateway_testing;

// The members are built in the order they are declared and each initialiser uses earlier ones, so
// the order must stay: the machine first, then the unit, then the gateway. They go in reverse, the
// gateway before the unit it calls.
class GatewayEndToEnd : public ::testing::Test {
 protected:
  // Gives the whole reply, status line and header included; tests that want only the page pass it
  // through body_of.
  std::string get(const std::string& url) { return http_exchange(here_, gateway_.port(), browser_request("GET", url)); }

  plat::testing::temp_machine machine_;
  const std::string here_ = plat::testing::own_loopback_address();
  simulated_unit unit_{machine_, here_, "KSV_000123"};
  running_gateway gateway_{here_};
  const std::string unit_base_ = gateway_.base() + "KSV_000123/";
};

TEST_F(GatewayEndToEnd, AUnitPageComesWithLinksThatLeadBackThroughTheGateway) {
  ASSERT_TRUE(unit_.ready());
  const std::string g = unit_base_;
  // The first request names the unit in the form with -HTML, but the links that come back are
  // expected in the plain form of unit_base_.
  const std::string index = get(gateway_.base() + "KSV_000123-HTML/");
  ASSERT_TRUE(index.starts_with("HTTP/1.0 200 OK\r\n")) << index;
  EXPECT_NE(index.find("\r\nConnection: close\r\n"), std::string::npos);
  const std::string body = body_of(index);
  // Tag and attribute keep the case the unit wrote. The last three kinds of link differ: an
  // absolute link to another host, a javascript: link and an unquoted href are expected unchanged.
  for (const std::string& part :
       {"<img SRC=\"" + g + "logo.gif\"", "<a href=\"" + g + "status.htm\">", "<a href=\"" + g + "form.htm\">",
        "<a HREF=\"" + g + "plain.txt\">", std::string("<a href=\"http://www.example.com/\">"),
        "window.open(\"" + g + "status.htm\"", "action=\"" + g + "Forms/echo\"",
        std::string("<a href=\"javascript:status_window()\">"), std::string("<a href=status.htm>")}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in\n" << body;
  }

  // Every link of the unit's leads back to it through the gateway.
  std::set<std::string> links;
  const std::regex quoted("\"(http://[^\"]*)\"");
  for (std::sregex_iterator at(body.begin(), body.end(), quoted), end; at != end; ++at) {
    if ((*at)[1].str().starts_with(g)) links.insert((*at)[1].str());
  }
  // Keeps the loop below from passing on an empty or short list. The parts checked above give only
  // five different addresses, so the page must hold others too.
  EXPECT_GE(links.size(), 9u);
  for (const std::string& link : links) {
    const std::string page = get(link);
    // A link may lead to a redirect, or to a page whose status line has no reason phrase, as
    // redirect.htm and bare.htm show in the next test.
    EXPECT_TRUE(page.starts_with("HTTP/1.0 200 OK\r\n") || page.starts_with("HTTP/1.0 302 Found\r\n") ||
                page.starts_with("HTTP/1.0 200\r\n"))
        << link << ":\n" << page;
  }
}

TEST_F(GatewayEndToEnd, HeadersAndBodiesOfEveryKind) {
  ASSERT_TRUE(unit_.ready());
  const std::string g = unit_base_;
  EXPECT_EQ(body_of(get(g + "status.htm")), "<html><body><p>KSV_000123: ready</p></body></html>\r\n");

  const std::string plain = get(g + "plain.txt");
  // The text holds something that looks like a link on purpose: rewriting it would lengthen the
  // body beyond the announced 69 bytes.
  const std::string plain_body = "Unit KSV_000123\r\nThis text is sent as it is, <a href=\"/x\"> and all.\r\n";
  EXPECT_NE(plain.find("\r\nContent-Length: " + std::to_string(plain_body.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(body_of(plain), plain_body);

  const std::string logo = get(g + "logo.gif");
  EXPECT_NE(logo.find("\r\nContent-Length: 43\r\n"), std::string::npos);
  EXPECT_EQ(body_of(logo).size(), 43u);
  EXPECT_TRUE(body_of(logo).starts_with("GIF89a"));

  // Location must follow the status line directly, and its address must lead through the gateway.
  EXPECT_TRUE(get(g + "redirect.htm").starts_with("HTTP/1.0 302 Found\r\nLocation: " + g + "status.htm\r\n"));
  EXPECT_NE(get(g + "refresh.htm").find("\r\nRefresh: 1; URL=" + g + "status.htm\r\n"), std::string::npos);
  // Compares the whole reply, so an added header or a filled-in reason phrase would fail here as
  // well as a wrong link.
  EXPECT_EQ(get(g + "bare.htm"), "HTTP/1.0 200\r\nConnection: close\r\n\r\n<HTML><BODY><A HREF=\"" + g +
                                     "status.htm\">Status</A></BODY></HTML>\r\n");
  const std::string frames = body_of(get(g + "frames.htm"));
  EXPECT_NE(frames.find("<frame src=\"" + g + "status.htm\">"), std::string::npos) << frames;
  EXPECT_NE(frames.find("<frame SRC=\"" + g + "plain.txt\">"), std::string::npos) << frames;
}

TEST_F(GatewayEndToEnd, FormsArePostedAndLeadBackToTheirPreviousPage) {
  ASSERT_TRUE(unit_.ready());
  const std::string g = unit_base_;
  const std::string form = body_of(get(g + "form.htm"));
  EXPECT_NE(form.find("<form method=\"POST\" action=\"" + g + "Forms/echo\">"), std::string::npos) << form;

  const std::string posted =
      http_exchange(here_, gateway_.port(), browser_request("POST", g + "Forms/echo", "text=hello+unit"));
  ASSERT_TRUE(posted.starts_with("HTTP/1.0 200 OK\r\n")) << posted;
  const std::string echo = body_of(posted);
  EXPECT_NE(echo.find("<p>Method: POST</p>"), std::string::npos) << echo;
  // The posted text=hello+unit is 5 + 10 = 15 bytes, so the unit received the body complete and
  // with its plus sign not decoded.
  EXPECT_NE(echo.find("<p>Body length: 15</p>"), std::string::npos) << echo;
  // The form page's action left "echo" after Forms/ for the link back.
  EXPECT_NE(echo.find("<a href=\"" + g + "echoform.htm\">Back to the previous page</a>"), std::string::npos) << echo;

  EXPECT_NE(body_of(get(g + "Forms/echo?q=1")).find("<p>Query: q=1</p>"), std::string::npos);
}

// Script after the unit's name in a URL reaches the unit whose name begins
// the segment, and none of it reaches the links of the page.
TEST_F(GatewayEndToEnd, ACraftedUnitNameIsNotWrittenIntoLinks) {
  ASSERT_TRUE(unit_.ready());
  const std::string page = get(gateway_.base() + "KSV_000123',document.title='XSS@'+document.domain,'/");
  // Must hold before the search for "document" below, which an empty reply would pass as well.
  ASSERT_TRUE(page.starts_with("HTTP/1.0 200 OK\r\n")) << page;
  const std::string body = body_of(page);
  EXPECT_NE(body.find("window.open(\"" + unit_base_ + "status.htm\""), std::string::npos) << body;
  EXPECT_NE(body.find("<a href=\"" + unit_base_ + "status.htm\">"), std::string::npos) << body;
  EXPECT_EQ(body.find("document"), std::string::npos) << body;
}

TEST_F(GatewayEndToEnd, UnknownUnitsAreDroppedAndRefreshesAnswered) {
  ASSERT_TRUE(unit_.ready());
  // An unknown unit gets no error page: the connection ends without a single byte.
  EXPECT_EQ(get(gateway_.base() + "Nobody-HTML/"), "");
  EXPECT_EQ(get(gateway_.base() + "$$Refresh$"), REFRESH_RUNNING_REPLY);
}

// The sockets this process holds, as /proc/self/fd names them.
std::multiset<std::string> open_sockets() {
  // A multiset, because two descriptors of one socket have the same name here and a leaked
  // duplicate must still count.
  std::multiset<std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor listed a moment ago may be closed by the time its link is read; with the error
    // code it is skipped instead of throwing.
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone && target.starts_with("socket:")) sockets.insert(target);
  }
  return sockets;
}

// Sessions close their browser's and their unit's socket however they end,
// and the listener closes its own when it stops and when its bind fails.
TEST(GatewaySockets, SessionsAndTheListenerLeaveNoSocketOpen) {
  plat::testing::temp_machine machine;
  const std::string here = plat::testing::own_loopback_address();
  simulated_unit unit(machine, here, "KSV_000123");
  ASSERT_TRUE(unit.ready());
  // Taken once the unit is ready, so that the unit's own sockets are not mistaken for the
  // gateway's.
  const std::multiset<std::string> before = open_sockets();
  {
    // The inner block ends the gateway's life before the sockets are compared; until then its
    // listening socket is still open.
    running_gateway gateway(here);
    const auto get = [&](const std::string& url) {
      return http_exchange(here, gateway.port(), browser_request("GET", url));
    };
    EXPECT_TRUE(get(gateway.base() + "KSV_000123/status.htm").starts_with("HTTP/1.0 200 OK\r\n"));
    EXPECT_EQ(get(gateway.base() + "Nobody-HTML/"), "");
    EXPECT_EQ(get(gateway.base() + "$$Refresh$"), REFRESH_RUNNING_REPLY);
  }
  EXPECT_EQ(open_sockets(), before) << "once the gateway has stopped";

  // Holds a port the system picks, since the address asks for port 0, and stays open to the end of
  // the test. It must not set SO_REUSEADDR: the listener does, and if both did, Linux would let
  // the second bind succeed while neither listens.
  const plat::unique_fd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::multiset<std::string> port_taken = open_sockets();
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  // The port is stored in host order, as open_listener converts it to network order itself.
  gateway_port.store(ntohs(address.sin_port));
  // Runs on the test's own thread and returns only because the bind fails; had it succeeded, the
  // listener would loop until stop_gateway is called.
  EXPECT_EQ(run_gateway(), GATEWAY_BIND_FAILED);
  // The word is shared by the whole process, so the default is put back for whatever runs next.
  gateway_port.store(GATEWAY_PORT);
  plat::wsa_cleanup();
  EXPECT_EQ(open_sockets(), port_taken) << "once the bind has failed";
}

}  // namespace

// Without an IPX stack the gateway makes no SPX socket and never calls the
// unit; refresh requests are still answered.
TEST(GatewayWithoutIpx, DropsUnitRequestsWithoutCallingTheUnit) {
  plat::testing::temp_machine machine;
  // Set before the gateway starts, because each connection looks for the IPX stack as it begins
  // and skips the SPX socket and the response machine when there is none.
  plat::testing::set_machine_setting("IPX", "0");
  const std::string here = plat::testing::own_loopback_address();
  stalled_unit unit(here, "KSV_000123");
  running_gateway gateway(here);
  EXPECT_EQ(http_exchange(here, gateway.port(), browser_request("GET", gateway.base() + "KSV_000123-HTML/")), "");
  EXPECT_EQ(http_exchange(here, gateway.port(), browser_request("GET", gateway.base() + "$$Refresh$")),
            REFRESH_RUNNING_REPLY);
  // An empty reply alone would not show that the unit was left alone, since an unknown unit gets
  // one too; the unit's own count does.
  EXPECT_EQ(unit.take(), 0);
}
