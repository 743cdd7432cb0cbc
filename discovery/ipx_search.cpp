/*
 * Finds print units over IPX and leaves them, described and sorted, in the shared sap_servers
 * table. A NetWare server's bindery is tried first; when no server answers or the bindery gives
 * none, the unit query and then SAP are broadcast on the local network. The steps hand a running
 * count along, which is both the number of entries filled so far and the place where the next step
 * goes on.
 */
#include "discovery/ipx_search.h"

#include <chrono>
#include <ctime>

#include "discovery/bindery_scan.h"
#include "discovery/ipx_descriptions.h"
#include "discovery/ipx_messages.h"
#include "discovery/sap_servers.h"
#include "ipx/ipx_sockets.h"
#include "ipx/sap_messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ipx_wire.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds PROBE_STEP{1000};
constexpr std::time_t PROBE_SECONDS = 2;
constexpr milliseconds UNIT_ANSWER_STEP{2000};
constexpr std::time_t UNIT_ANSWER_SECONDS = 4;
constexpr milliseconds SAP_STEP{1000};
constexpr int SAP_PASSES = 2;

// Whether a NetWare server answers a SAP query for file servers within 2 s.
bool netware_present(const BYTE network[4]) {
  const plat::unique_socket s = open_ipx_broadcast_socket();
  if (!s) return false;
  BYTE query[SAP_QUERY_LENGTH];
  build_sap_query(SAP_FILE_SERVER, query);
  send_ipx_broadcast(s.get(), network, ipx::SAP_SOCKET, query, sizeof query);
  const std::time_t sent = plat::clock_calendar_time();
  bool present = false;
  // Any datagram on this socket counts as a server's answer; its contents are not read. Silence is
  // waited out in steps of 1 s until the calendar clock has moved on by 2.
  while (!(present = plat::clock_wait_readable(s.get(), PROBE_STEP)) &&
         plat::clock_calendar_time() < sent + PROBE_SECONDS) {
  }
  return present;
}

// Broadcasts the unit query and takes the answers; the new count.
int query_units(plat::SOCKET s, const BYTE network[4], int count) {
  send_ipx_broadcast(s, network, ipx::UNIT_QUERY_SOCKET, UNIT_QUERY, UNIT_QUERY_LENGTH);
  const std::time_t start = plat::clock_calendar_time();
  while (plat::clock_wait_readable(s, UNIT_ANSWER_STEP)) {
    BYTE answer[UNIT_ANSWER_BUFFER];
    plat::ipx_sockaddr from{};
    const int length = ipx_recvfrom(s, answer, sizeof answer, &from);
    if (length == plat::SOCKET_ERROR) break;
    count = take_unit_query_answer(count, answer, length, from);
    // Two seconds of silence end the loop, but steady answers would keep it going, so the time is
    // checked after each one: an answer taken at 4 s or later is the last.
    if (plat::clock_calendar_time() >= start + UNIT_ANSWER_SECONDS) break;
  }
  return count;
}

// Two passes of the SAP query for the units' service type; the new count.
int query_sap(const BYTE network[4], int count) {
  const plat::unique_socket s = open_ipx_broadcast_socket();
  if (!s) return count;
  BYTE query[SAP_QUERY_LENGTH];
  build_sap_query(SAP_UNIT_SERVICE, query);
  for (int pass = 0; pass < SAP_PASSES; ++pass) {
    send_ipx_broadcast(s.get(), network, ipx::SAP_SOCKET, query, sizeof query);
    while (plat::clock_wait_readable(s.get(), SAP_STEP)) {
      BYTE response[SAP_RESPONSE_BUFFER];
      const int length = ipx_recvfrom(s.get(), response, sizeof response, nullptr);
      // An error ends only this pass; the next still sends its query, and what was counted so far
      // is kept.
      if (length == plat::SOCKET_ERROR) break;
      count = take_sap_response(count, response, length);
    }
  }
  return count;
}

// The direct queries; the count, or -1 when the broadcast socket cannot be made.
int query_directly(const BYTE network[4]) {
  plat::unique_socket s = open_ipx_broadcast_socket();
  // The -1 keeps a missing IPX apart from a search that found nothing, which gives 0.
  if (!s) return -1;
  int count = query_units(s.get(), network, 0);
  s.reset();
  plat::console_printf("IPX unit query: %d units.\n", count);
  count = query_sap(network, count);
  plat::console_printf("IPX units with SAP: %d.\n", count);
  return count;
}

}  // namespace

bool isIpxPresent() {
  plat::clock_sleep(milliseconds(5));
  // Being able to make an IPX datagram socket is the whole test; the socket is closed again on
  // return.
  const plat::unique_socket s(plat::ws_socket(plat::WS_AF_IPX, SOCK_DGRAM, plat::NSPROTO_IPX));
  return s.valid();
}

int discover_units_using_ipx() {
  plat::wsa_data data{};
  if (plat::wsa_startup(plat::make_version(1, 1), &data) != 0) return -1;
  BYTE network[4];
  local_network_number(network);
  int count = 0;
  if (netware_present(network)) {
    plat::console_printf("NetWare present.\n");
    count = ScanBinderyForPS();
    plat::clock_sleep(milliseconds(1000));
  }
  // Also taken when a server answered but its bindery gave no units. A negative count skips it and
  // ends the search below.
  if (count == 0) count = query_directly(network);
  if (count < 0) {
    plat::console_printf("No IPX on this machine.\n");
    return -1;
  }
  // The order matters: each thread writes through a pointer to its entry, so sorting must wait
  // until all have ended, which is when this call returns.
  describe_sap_servers(count);
  sort_sap_servers(count);
  sap_server_count = count;
  plat::console_printf("Found %d IPX units.\n", count);
  return count;
}
