/*
 * Turns the command line into one of three modes and the outcome of that mode into an exit code.
 * The normal run goes through fixed stages: the port test, the search, the pages, the browser, and
 * last the gateway, which holds this thread. A failed port test or an empty search ends it with -1
 * before a page is written.
 */
#include "access_app/discover_app.h"

#include <netinet/in.h>
#include <strings.h>

#include <QApplication>
#include <chrono>

#include "access_app/browser_launch.h"
#include "access_app/discover_strings.h"
#include "access_app/gateway_connection.h"
#include "access_app/gateway_listener.h"
#include "access_app/kav_setup_dlg.h"
#include "access_app/list_page.h"
#include "access_app/local_pages.h"
#include "access_app/page_refresh.h"
#include "access_app/refresh_reply.h"
#include "access_app/unit_data_file.h"
#include "access_app/unit_search.h"
#include "platform/clock.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace {

bool bind_port(plat::SOCKET s, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return plat::ws_bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

discover_mode discover_mode_of(const std::string& command_line) {
  if (::strcasecmp(command_line.c_str(), "-install") == 0) return discover_mode::install;
  if (::strcasecmp(command_line.c_str(), "-Configure") == 0) return discover_mode::configure;
  return discover_mode::normal;
}

int check_gateway_port(int port, int second_port) {
  if (plat::wsa_startup(plat::make_version(1, 1), nullptr) != 0) {
    discover_message(IDS_SOCKET_ERROR);
    return -1;
  }
  plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_STREAM, 0));
  if (!s) {
    discover_message(IDS_SOCKET_ERROR);
    plat::wsa_cleanup();
    return -1;
  }
  bool bound = bind_port(s.get(), port);
  // A failed bind leaves the socket unbound, so the same one can try second_port after the wait.
  if (!bound) {
    plat::clock_sleep(std::chrono::milliseconds(2000));
    bound = bind_port(s.get(), second_port);
  }
  // Closed before anyone is told, and while the stack still runs: after
  // wsa_cleanup a socket no longer closes.
  s.reset();
  if (!bound) {
    discover_message(IDS_PORT_BUSY);
    // The failure paths undo wsa_startup themselves; only a return of 0 leaves the stack started.
    plat::wsa_cleanup();
    return -1;
  }
  return 0;
}

// Every mode returns FALSE, so the outcome is told by exit_code_ alone.
BOOL CDiscoverApp::InitInstance() {
  switch (discover_mode_of(command_line_)) {
    case discover_mode::install:
      write_unit_data_file();
      exit_code_ = -1;
      return FALSE;
    case discover_mode::configure: {
      CSetupDlg setup;
      setup.DoModal();
      exit_code_ = 0;
      return FALSE;
    }
    case discover_mode::normal:
      exit_code_ = normal_run();
      return FALSE;
  }
  return FALSE;
}

int CDiscoverApp::normal_run() {
  if (check_gateway_port(gateway_port.load()) != 0) return -1;
  int ipx_count = 0;
  int ip_count = 0;
  {
    // Without a display the search runs without its box.
    CSearchingDlg searching;
    if (QApplication::instance() != nullptr) {
      searching.Create();
      // Once, so that the box is drawn before the search holds this thread.
      QApplication::processEvents();
    }
    search_units(&ipx_count, &ip_count);
    searching.DestroyWindow();
  }
  if (ipx_count == 0 && ip_count == 0) {
    discover_message(IDS_NO_PRINTERS);
    return -1;
  }
  // The IP count comes first here, while search_units takes the IPX count first.
  make_pages(ip_count, ipx_count, help_page::copy);
  // The reply and the page source are set before run_gateway, so that they are in place for its
  // first request.
  set_refresh_reply(page_refresh_reply);
  set_local_page_source(page_file);
  launch_browser(page_path, help_path);
  // check_gateway_port has closed its test socket, so another program can take the port before the
  // gateway binds it; that case gets the same message and -1.
  if (run_gateway() == GATEWAY_BIND_FAILED) {
    discover_message(IDS_PORT_BUSY);
    return -1;
  }
  return 1;
}
