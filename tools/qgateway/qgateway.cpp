// qgateway: the unit access program's HTTP-to-SPX gateway from a shell.
// Searches for IPX units as the unit access program does, then serves the
// gateway until it is killed: a browser on this host reaches unit NAME at
// http://<this host's address>:<port>/NAME-HTML/.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access_app/gateway_connection.h"
#include "access_app/gateway_listener.h"
#include "access_app/gateway_trace.h"
#include "discovery/ipx_search.h"
#include "discovery/sap_servers.h"
#include "platform/winsock.h"

namespace {

// Reads the options, starts the sockets layer, prints the IPX units the search finds and then
// hands the main thread to run_gateway(). The port reaches the gateway through the shared
// gateway_port, not as an argument, so it is stored before that call. Exit codes are 2 for bad
// usage, 7 when the port cannot be bound and 1 for other failures.
constexpr const char* USAGE =
    "usage: qgateway [--port N] [--trace]\n"
    "  --port N   the gateway's TCP port (34; 0: any free port). Ports 34 and\n"
    "             80 are bound through the installed helper quillon-portbind;\n"
    "             other ports below 1024 need root\n"
    "  --trace    the gateway's trace lines to the machine's trace route\n"
    "             (QUILLON_TRACE=stderr, or the machine's \"Trace\" setting)\n";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = GATEWAY_PORT;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // strtol stops at the first character it cannot use, so "80x" is refused here. The range is
      // checked while the number is still a long, before it is narrowed to int.
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      set_gateway_tracing(true);
    } else {
      return usage();
    }
  }
  // Line buffering lets each status line out at once even into a pipe or file, since run_gateway()
  // may not return for a long time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (plat::wsa_startup(plat::make_version(1, 1), nullptr) != 0) {
    std::fputs("qgateway: cannot start the sockets stack\n", stderr);
    return 1;
  }
  const int units = discover_units_using_ipx();
  // A negative count means no IPX; the run goes on and still starts the gateway.
  if (units < 0) {
    std::puts("qgateway: no IPX on this machine; only refresh requests are answered");
  } else {
    std::printf("qgateway: %d IPX units\n", units);
    for (int i = 0; i < units; ++i) std::printf("  %s\n", sap_servers[i].name);
  }
  gateway_port.store(port);
  std::printf("qgateway: serving port %d\n", port);
  // Any return counts as a failure, so the result just selects the message and exit code.
  const int result = run_gateway();
  if (result == GATEWAY_BIND_FAILED) {
    std::fprintf(stderr, "qgateway: cannot bind port %d (in use, or a port below 1024 without privilege)\n", port);
    return 7;
  }
  std::fputs("qgateway: the gateway's listener failed\n", stderr);
  return 1;
}
