// The IPX unit list of the unit access program: up to 500 units with the
// IPX address of their HTTP service (reached over SPX), the socket of their
// TALMIR management service and a description. A search rebuilds it from
// count 0 and publishes its count at the end.
//
// Written by one search at a time on its thread; while the description
// threads run, each writes only the description of its own entry and the
// list is neither grown nor sorted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/ipx_messages.h"
#include "ipx/sap_messages.h"
#include "platform/winsock.h"

inline constexpr int SAP_SERVERS_CAPACITY = 500;

struct sap_server {
  char name[48];
  // Family (6 once known), network, node and HTTP socket: the address the
  // gateway connects to.
  plat::ipx_sockaddr address;
  std::uint16_t tlm_socket;  // network byte order; 0 until found
  char description[256];
};

static_assert(offsetof(sap_server, address) == 48);

extern sap_server sap_servers[SAP_SERVERS_CAPACITY];
// The count of the last search.
extern int sap_server_count;

// The entry named exactly `name` among the first `count`; null when none.
sap_server* find_sap_server(const char* name, int count);

// Clears the entry at `count` and names it; the new count.
int append_sap_server(int count, const char* name);

// Handles one answer to the unit query from `source` (network and node
// taken from it); the new count.
int take_unit_query_answer(int count, const BYTE* data, int length, const plat::ipx_sockaddr& source);

// Handles one SAP response; the new count.
int take_sap_response(int count, const BYTE* data, int length);

// Sorts the first `count` entries by name (bytes compared unsigned).
void sort_sap_servers(int count);
