#include "access_app/gateway_listener.h"

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "access_app/connection_io.h"
#include "access_app/gateway_trace.h"
#include "access_app/own_host.h"
#include "access_app/request_machine.h"
#include "access_app/response_machine.h"
#include "discovery/ipx_search.h"
#include "ipx/ipx_sockets.h"
#include "platform/clock.h"
#include "platform/machine_settings.h"
#include "platform/unique_descriptor.h"

GatewayConnection connection_table[CONNECTION_SLOTS];
std::atomic<accept_state> accept_status{accept_state::ACCEPT_PENDING};
std::atomic<int> ipx_present{0};
std::atomic<int> gateway_port{GATEWAY_PORT};

namespace {

using namespace std::chrono_literals;
using enum accept_state;
using enum listener_state;

constexpr int RETRY_BUDGET = 30;
constexpr auto RETRY_PAUSE = 200ms;
constexpr int LISTEN_BACKLOG = 5;
// The deadlines' machine settings: their defaults, and the most they take.
constexpr auto REQUEST_TIMEOUT = 20000ms;
constexpr auto IDLE_TIMEOUT = 30000ms;
constexpr auto TIMEOUT_MOST = std::chrono::milliseconds(std::chrono::hours(1));

int connection_counter = 0;  // written only by the newest connection thread
std::atomic<bool> stop_requested{false};
std::atomic<int> running_threads{0};

std::atomic_ref<int> in_use_of(GatewayConnection& slot) { return std::atomic_ref<int>(slot.in_use); }

// Clears everything of a slot but its `in_use` word.
void clear_slot_contents(GatewayConnection& slot) {
  constexpr std::size_t start = offsetof(GatewayConnection, status);
  std::memset(reinterpret_cast<char*>(&slot) + start, 0, sizeof slot - start);
}

void free_connection(GatewayConnection& slot) {
  clear_slot_contents(slot);
  in_use_of(slot).store(0, std::memory_order_release);
}

// A failure of the SPX socket's set-up: false when the budget is spent.
bool retry_after_failure(int& budget) {
  if (budget == 0) {
    gateway_trace("gateway_thread():  Retries exhausted.  Rejecting connect.\n");
    return false;
  }
  gateway_trace("gateway_thread():  Will retry after sleep.\n");
  --budget;
  plat::clock_sleep(RETRY_PAUSE);
  return true;
}

// The SPX socket of a connection's unit side, bound to any local address;
// none when the budget ran out.
plat::unique_socket open_spx_socket(int& budget) {
  plat::unique_socket spx;
  for (;;) {
    spx.reset(plat::ws_socket(plat::WS_AF_IPX, SOCK_STREAM, plat::NSPROTO_SPX));
    if (spx) break;
    gateway_trace("gateway_thread():  socket() for SPX socket encountered error 0x%8.8X\n",
                  static_cast<unsigned>(plat::wsa_get_last_error()));
    if (!retry_after_failure(budget)) return {};
  }
  while (bind_any_ipx(spx.get()) != 0) {
    const int error = plat::wsa_get_last_error();
    gateway_trace("gateway_thread():  bind() for SPX socket encountered error 0x%8.8X\n", static_cast<unsigned>(error));
    if (error == 0) break;
    if (!retry_after_failure(budget)) return {};
  }
  return spx;
}

// Sets up the connection in a slot taken for it, tells the listener so, and
// runs it. Both sockets close when this returns, the browser's first.
void serve(GatewayConnection& connection, accepted_browser browser) {
  connection.browser.number = connection.unit.number = connection_counter++;
  gateway_trace("gateway_thread():  session %d starting.\n", connection.browser.number);
  ipx_present.store(isIpxPresent() ? 1 : 0);

  int budget = RETRY_BUDGET;
  // The connection's sockets, lent to the record while it runs.
  plat::unique_socket unit_socket;
  if (ipx_present.load() != 0) {
    unit_socket = open_spx_socket(budget);
    if (!unit_socket) {
      accept_status.store(ACCEPT_FAILED);
      return;
    }
    connection.unit.socket = unit_socket.get();
  }
  const plat::unique_socket browser_socket = std::move(browser.socket);
  accept_status.store(ACCEPT_DONE);
  connection.browser.socket = browser_socket.get();
  connection.unit.connected = 0;
  run_connection(connection, browser.at);
}

// Takes the next connection from `listen_socket` into `browser` when it
// comes from this host; one from another host is closed at once. A failed
// accept is tried again while it runs out of buffers and `budget` lasts.
// The next state.
listener_state accept_connection(plat::SOCKET listen_socket, accepted_browser& browser, int& budget) {
  sockaddr_in peer{};
  int peer_length = sizeof peer;
  browser.socket.reset(plat::ws_accept(listen_socket, reinterpret_cast<sockaddr*>(&peer), &peer_length));
  if (browser.socket) {
    budget = RETRY_BUDGET;
    if (peer.sin_family == AF_INET && is_own_peer(peer.sin_addr.s_addr)) {
      browser.at = plat::clock_now();
      return START_CONNECTION;
    }
    browser.socket.reset();
    gateway_trace("gateway_thread():  connection from another host closed.\n");
    return WAIT_FOR_CONNECT;
  }
  const int error = plat::wsa_get_last_error();
  gateway_trace("gateway_thread():  accept() for IP socket encountered error 0x%8.8X\n",
                static_cast<unsigned>(error));
  if (error != plat::WSAENOBUFS || budget == 0) {
    gateway_trace("gateway_thread():  Retries exhausted or not out of buffers.  Rejecting connect.\n");
    budget = RETRY_BUDGET;
    return WAIT_FOR_CONNECT;
  }
  gateway_trace("gateway_thread():  Will retry after sleep.\n");
  --budget;
  plat::clock_sleep(RETRY_PAUSE);
  return ACCEPT_CONNECTION;
}

// Opens the listening socket on the gateway port into `listen_socket`,
// which holds none; the next state.
listener_state open_listener(plat::unique_socket& listen_socket) {
  listen_socket.reset(plat::ws_socket(AF_INET, SOCK_STREAM, 0));
  if (!listen_socket) {
    std::printf("Error opening socket! Error code = %d\n", plat::wsa_get_last_error());
    return LISTENER_ERROR;
  }
  const plat::SOCKET s = listen_socket.get();
  if (plat::ws_ioctl_nonblocking(s, true) != 0) return LISTENER_ERROR;
  // Connections the gateway closed wait out their end on this port; the
  // port must still be taken again when the listener reopens.
  const int reuse = 1;
  plat::ws_setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<std::uint16_t>(gateway_port.load()));
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (plat::ws_bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return BIND_FAILED;
  int length = sizeof any;
  if (plat::ws_getsockname(s, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
    gateway_port.store(ntohs(any.sin_port));
  }
  return plat::ws_listen(s, LISTEN_BACKLOG) == 0 ? WAIT_FOR_CONNECT : LISTENER_ERROR;
}

// Starts a connection thread for `browser`; when none starts, the
// connection is closed.
listener_state start_connection(accepted_browser& browser) {
  accept_status.store(ACCEPT_PENDING);
  running_threads.fetch_add(1);
  try {
    std::thread(gateway_thread, std::move(browser)).detach();
  } catch (const std::system_error&) {
    running_threads.fetch_sub(1);
    return REOPEN_LISTENER;
  }
  return WAIT_FOR_ACCEPT;
}

}  // namespace

GatewayConnection* alloc_connection() {
  for (GatewayConnection& slot : connection_table) {
    if (in_use_of(slot).load(std::memory_order_acquire) != 0) continue;
    clear_slot_contents(slot);
    slot.browser.socket = plat::INVALID_SOCKET;
    slot.unit.socket = plat::INVALID_SOCKET;
    in_use_of(slot).store(1, std::memory_order_relaxed);
    return &slot;
  }
  return nullptr;
}

void gateway_thread(accepted_browser browser) {
  GatewayConnection* connection = alloc_connection();
  if (connection == nullptr) {
    gateway_trace("gateway_thread():  no unused connections available.\n");
    accept_status.store(ACCEPT_FAILED);
  } else {
    serve(*connection, std::move(browser));
    free_connection(*connection);
  }
  running_threads.fetch_sub(1);
}

void run_connection(GatewayConnection& connection, plat::clock_time accepted) {
  connection.browser.connected = 1;
  connection.browser_state = request_state::INITIALIZE;
  connection.unit_state = response_state::INITIALIZE;
  connection.status = 1;
  connection.unit.is_unit_side = 1;
  connection.unit.long_wait_once = 1;
  connection.browser.long_wait_once = 1;
  const auto request_limit = plat::machine_setting_ms("Gateway Request Timeout", REQUEST_TIMEOUT, TIMEOUT_MOST);
  const auto idle_limit = plat::machine_setting_ms("Gateway Idle Timeout", IDLE_TIMEOUT, TIMEOUT_MOST);
  set_wait_deadlines(connection, accepted, request_limit, idle_limit);
  while (connection.status == 1) {
    ip2ipx_machine(connection);
    if (ipx_present.load() != 0) ipx2ip_machine(connection);
    plat::clock_sleep(1ms);
  }

  gateway_trace("gateway_thread():  session %d terminated.\n", connection.browser.number);
  flush_buffer(connection.browser);
}

int run_gateway() {
  // Closed when this returns, or when the listener reopens.
  plat::unique_socket listen_socket;
  // A connection from this host on its way to its thread.
  accepted_browser browser;
  int accept_budget = RETRY_BUDGET;
  listener_state state = OPEN_LISTENER;
  for (;;) {
    switch (state) {
      case OPEN_LISTENER:
        state = open_listener(listen_socket);
        break;
      case WAIT_FOR_CONNECT:
        if (stop_requested.exchange(false)) return 0;
        state = plat::clock_wait_readable(listen_socket.get(), 1000ms) ? ACCEPT_CONNECTION : WAIT_FOR_CONNECT;
        break;
      case ACCEPT_CONNECTION:
        state = accept_connection(listen_socket.get(), browser, accept_budget);
        break;
      case START_CONNECTION:
        state = start_connection(browser);
        break;
      case WAIT_FOR_ACCEPT:
        plat::clock_sleep(10ms);
        // A thread that took no slot has closed its connection: either way
        // the listener waits for the next one.
        if (accept_status.load() != ACCEPT_PENDING) state = WAIT_FOR_CONNECT;
        break;
      case REOPEN_LISTENER:
        listen_socket.reset();
        state = OPEN_LISTENER;
        break;
      case LISTENER_ERROR:
        listen_socket.reset();
        std::printf("ERROR!!\n");
        return 0;
      case BIND_FAILED:
        return GATEWAY_BIND_FAILED;
    }
  }
}

void stop_gateway() { stop_requested.store(true); }

int running_gateway_threads() { return running_threads.load(); }
