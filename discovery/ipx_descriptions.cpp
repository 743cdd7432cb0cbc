#include "discovery/ipx_descriptions.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "ipx/ipx_sockets.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

std::atomic<int> ipx_running_threads{0};
std::atomic<int> ipx_thread_limit{DESCRIPTION_THREAD_LIMIT};

namespace {

using std::chrono::milliseconds;

constexpr milliseconds NO_BUFFERS_PAUSE{100};
constexpr milliseconds ANSWER_WAIT{2000};
constexpr int CONNECT_WAIT_SECONDS = 2;
constexpr int FEWEST_TO_LOWER = 5;

// Whether the last call failed for want of buffers; if so, lowers the limit
// where the rule says and pauses before the caller tries again.
bool out_of_buffers() {
  if (plat::wsa_get_last_error() != plat::WSAENOBUFS) return false;
  const int running = ipx_running_threads.load();
  int limit = ipx_thread_limit.load();
  const int lowered = lowered_thread_limit(running, limit);
  if (lowered < limit && ipx_thread_limit.compare_exchange_strong(limit, lowered)) {
    plat::console_printf("No buffers with %d threads: at most %d from now on.\n", running, lowered);
  }
  plat::clock_sleep(NO_BUFFERS_PAUSE);
  return true;
}

bool wait_writable(plat::SOCKET s) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  const timeval wait{CONNECT_WAIT_SECONDS, 0};
  return plat::ws_select(s + 1, nullptr, &writable, nullptr, &wait) > 0;
}

// Connects `s` to the TALMIR service of `server`; false when it does not,
// and the caller closes `s`. A connection still being made after 2 s is
// given up, on every Windows the machine plays.
bool connect_talmir(plat::SOCKET s, const sap_server& server) {
  plat::ipx_sockaddr to = server.address;
  to.family = plat::WS_AF_IPX;
  to.socket = server.tlm_socket;
  plat::ws_ioctl_nonblocking(s, true);
  plat::clock_sleep(milliseconds(1));
  for (;;) {
    if (ipx_connect(s, to) == 0) return true;
    if (out_of_buffers()) continue;
    if (plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) break;
    if (wait_writable(s)) return true;
    break;
  }
  return false;
}

// Asks over a connected socket; the answer's text into the entry.
void ask(plat::SOCKET s, sap_server& server) {
  plat::ws_ioctl_nonblocking(s, false);
  while (plat::ws_send(s, reinterpret_cast<const char*>(TALMIR_QUERY), TALMIR_QUERY_LENGTH, 0) ==
         plat::SOCKET_ERROR) {
    if (!out_of_buffers()) return;
  }
  if (!plat::clock_wait_readable(s, ANSWER_WAIT)) return;
  BYTE answer[TALMIR_ANSWER_BUFFER];
  const int length = plat::ws_recv(s, reinterpret_cast<char*>(answer), sizeof answer, 0);
  if (length > 0) read_description_answer(answer, length, server.description, sizeof server.description);
}

void describe(sap_server& server) {
  std::snprintf(server.description, sizeof server.description, "Print Server");
  plat::unique_socket s;
  while (!s) {
    s.reset(plat::ws_socket(plat::WS_AF_IPX, SOCK_STREAM, plat::NSPROTO_SPX));
    if (!s && !out_of_buffers()) return;
  }
  bind_any_ipx(s.get());
  if (server.tlm_socket == 0) return;
  if (!connect_talmir(s.get(), server)) return;
  ask(s.get(), server);
}

}  // namespace

int lowered_thread_limit(int running, int limit) {
  return running > FEWEST_TO_LOWER && running < limit ? running - 1 : limit;
}

void ipx_describe_unit(sap_server* server) {
  describe(*server);
  ipx_running_threads.fetch_sub(1);
}

void describe_sap_servers(int count) {
  for (int i = 0; i < count; ++i) {
    while (ipx_running_threads.load() >= ipx_thread_limit.load()) plat::clock_sleep(milliseconds(50));
    // Counted before it starts, so that neither this loop nor the wait below
    // misses a thread that has not yet run.
    ipx_running_threads.fetch_add(1);
    try {
      std::thread(ipx_describe_unit, &sap_servers[i]).detach();
    } catch (const std::system_error& error) {
      ipx_running_threads.fetch_sub(1);
      std::snprintf(sap_servers[i].description, sizeof sap_servers[i].description, "Print Server");
      plat::console_printf("No thread for %s: %s\n", sap_servers[i].name, error.what());
    }
    plat::clock_sleep(milliseconds(1));
  }
  do {
    plat::clock_sleep(milliseconds(1000));
  } while (ipx_running_threads.load() > 0);
}
