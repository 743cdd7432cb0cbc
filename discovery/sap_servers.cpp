/*
 * Collects units in the shared sap_servers list from unit query answers and SAP responses, then
 * sorts them by name. The caller carries the count from call to call, and only entries below it
 * are valid. A query answer appends a complete unit, while SAP entries are matched by name, as a
 * unit's two sockets come in separate entries. Sorting moves entries, so pointers into the list do
 * not survive it.
 */
#include "discovery/sap_servers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

sap_server sap_servers[SAP_SERVERS_CAPACITY];
int sap_server_count = 0;

namespace {

constexpr const char* HTTP_MARK = "-HTML";
constexpr const char* COMMUNICATIONS_PREFIX = "CS";

// The address carries the HTTP socket; the TLM socket has a field of its own.
void set_address(sap_server& server, const BYTE network[4], const BYTE node[6], std::uint16_t http_socket) {
  server.address.family = plat::WS_AF_IPX;
  std::memcpy(server.address.network, network, 4);
  std::memcpy(server.address.node, node, 6);
  server.address.socket = http_socket;
}

// The entry named `name`, appended when there is none; null when the list
// is full.
sap_server* entry_for(const char* name, int& count) {
  if (sap_server* known = find_sap_server(name, count)) return known;
  if (count >= SAP_SERVERS_CAPACITY) return nullptr;
  count = append_sap_server(count, name);
  return &sap_servers[count - 1];
}

}  // namespace

sap_server* find_sap_server(const char* name, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(sap_servers[i].name, name) == 0) return &sap_servers[i];
  }
  return nullptr;
}

// The caller must have checked that there is room. The slot is cleared first, since an earlier
// search may have used it, and a name too long for the field is cut.
int append_sap_server(int count, const char* name) {
  sap_server& server = sap_servers[count];
  server = sap_server{};
  std::snprintf(server.name, sizeof server.name, "%s", name);
  return count + 1;
}

int take_unit_query_answer(int count, const BYTE* data, int length, const plat::ipx_sockaddr& source) {
  unit_query_answer answer{};
  // A unit that reports HTTP socket 0 is not listed.
  if (count >= SAP_SERVERS_CAPACITY || !read_unit_query_answer(data, length, &answer) || answer.http_socket == 0) {
    return count;
  }
  count = append_sap_server(count, answer.name);
  sap_server& server = sap_servers[count - 1];
  set_address(server, source.network, source.node, answer.http_socket);
  server.tlm_socket = answer.tlm_socket;
  return count;
}

int take_sap_response(int count, const BYTE* data, int length) {
  sap_entry entries[SAP_MOST_ENTRIES];
  const int taken = read_sap_response(data, length, entries, std::min(SAP_MOST_ENTRIES, SAP_SERVERS_CAPACITY - count));
  for (int i = 0; i < taken; ++i) {
    sap_entry& entry = entries[i];
    char* dash = std::strchr(entry.name, '-');
    const bool http = std::strstr(entry.name, HTTP_MARK) != nullptr &&
                      std::strncmp(entry.name, COMMUNICATIONS_PREFIX, std::strlen(COMMUNICATIONS_PREFIX)) != 0;
    // "Mike-HTML" gives unit "Mike" its address and HTTP socket, and plain "Mike" its TLM socket,
    // in either order. The mark contains a dash, so dash is not null here.
    if (http) {
      *dash = '\0';
      sap_server* server = entry_for(entry.name, count);
      if (server == nullptr) break;
      set_address(*server, entry.network, entry.node, entry.socket);
    } else if (dash == nullptr) {
      sap_server* server = entry_for(entry.name, count);
      if (server == nullptr) break;
      server->tlm_socket = entry.socket;
    }
  }
  return count;
}

void sort_sap_servers(int count) {
  // Compares byte values, so upper-case letters sort before lower-case ones.
  std::sort(sap_servers, sap_servers + count,
            [](const sap_server& a, const sap_server& b) { return std::strcmp(a.name, b.name) < 0; });
}
