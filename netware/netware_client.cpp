/*
 * Turns each NetWare call into at most one bindery request and keeps the servers found and the
 * open connections between calls. NWCallsInit fills the server list, a reference into that list is
 * attached to get a handle, and the handle then selects the server for scans and property reads.
 * The lock is held only to look up or change these tables. Network waits run without it, on copies
 * of the server's address, so a slow server does not hold up other threads.
 */
#include "netware/netware_client.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "netware/bindery_link.h"

namespace {

constexpr int INVALID_CONNECTION = 0x8801;
constexpr int NO_SERVER = 0x88FF;
// A completion of 0xFC from the server reaches the caller as 0x89FC.
constexpr int SERVER_ERROR = 0x8900;  // | the server's completion code
constexpr std::size_t MOST_SERVERS = 16;
constexpr std::size_t MOST_CONNECTIONS = 16;

struct connection {
  bool open = false;
  plat::ipx_sockaddr server{};
};

std::mutex guard;
std::vector<plat::ipx_sockaddr> servers;     // guarded by `guard`
connection connections[MOST_CONNECTIONS];    // guarded by `guard`

// Swapping is its own inverse, so this serves both directions: 0x1404 from the caller becomes
// 0x0414 for the server, and back again.
std::uint16_t swapped(std::uint16_t type) { return static_cast<std::uint16_t>(type >> 8 | type << 8); }

// The server of a reference (1 for the first server found).
std::optional<plat::ipx_sockaddr> server_of_reference(nw_connection_reference reference) {
  std::lock_guard lock(guard);
  // Reference 0 has to be refused here, as reference - 1 would wrap around to a huge index.
  if (reference == 0 || reference > servers.size()) return std::nullopt;
  return servers[reference - 1];
}

// The server of an open connection (handles count from 1).
std::optional<plat::ipx_sockaddr> server_of_connection(nw_connection_handle handle) {
  std::lock_guard lock(guard);
  if (handle == 0 || handle > MOST_CONNECTIONS || !connections[handle - 1].open) return std::nullopt;
  return connections[handle - 1].server;
}

// A request's outcome: 0 and the answer, or the call's error code.
int ask(const plat::ipx_sockaddr& server, const bindery::request& request, bindery::answer& answer) {
  const auto received = netware::exchange(server, request);
  if (!received) return NO_SERVER;
  if (received->completion != bindery::SUCCESS) return SERVER_ERROR | received->completion;
  answer = *received;
  return 0;
}

// Writes the name and one zero, at most 48 bytes; what lies behind the zero in the caller's buffer
// is not touched.
void copy_name(char* to, const std::string& name) {
  const std::size_t length = name.size() < bindery::NAME_SIZE ? name.size() : bindery::NAME_SIZE - 1;
  std::memcpy(to, name.data(), length);
  to[length] = '\0';
}

}  // namespace

extern "C" {

int NWCallsInit(void*, void*) {
  // The search can take a second, so it runs before the lock is taken.
  std::vector<plat::ipx_sockaddr> found = netware::find_servers(MOST_SERVERS);
  std::lock_guard lock(guard);
  // The whole list is replaced, so references handed out earlier now index the new list. Open
  // connections keep their own copy of the address and are not affected.
  servers = std::move(found);
  return servers.empty() ? NO_SERVER : 0;
}

int NWCCScanConnRefs(std::uint32_t* iterator, nw_connection_reference* reference) {
  std::lock_guard lock(guard);
  // The iterator counts the references already given: 0 yields reference 1 and becomes 1, which
  // with a single server ends the scan.
  if (*iterator >= servers.size()) return NO_SERVER;
  *reference = ++*iterator;
  return 0;
}

int NWCCOpenConnByRef(nw_connection_reference reference, std::uint32_t, std::uint32_t, nw_connection_handle* handle) {
  const auto server = server_of_reference(reference);
  if (!server) return INVALID_CONNECTION;
  bindery::request request;
  request.function = bindery::ATTACH;
  bindery::answer answer;
  // The attach comes before the search for a slot, so a server that does not answer uses up no
  // handle.
  if (const int error = ask(*server, request, answer)) return error;
  std::lock_guard lock(guard);
  // The lowest free slot is taken, so a closed handle's number is given out again by a later open.
  for (std::size_t i = 0; i < MOST_CONNECTIONS; ++i) {
    if (connections[i].open) continue;
    connections[i] = {true, *server};
    *handle = static_cast<nw_connection_handle>(i + 1);
    return 0;
  }
  return INVALID_CONNECTION;
}

int NWScanObject(nw_connection_handle connection, const char* search_name, std::uint16_t search_type,
                 std::uint32_t* object_id, char* object_name, std::uint16_t* object_type, std::uint8_t* has_properties,
                 std::uint8_t* flags, std::uint8_t* security) {
  const auto server = server_of_connection(connection);
  if (!server) return INVALID_CONNECTION;
  bindery::request request;
  request.function = bindery::SCAN_OBJECT;
  // The id is both cursor and result: the caller passes back the id it last received to get the
  // next object. On an error it keeps its value.
  request.last_object_id = *object_id;
  request.object_type = swapped(search_type);
  request.name = search_name;
  bindery::answer answer;
  if (const int error = ask(*server, request, answer)) return error;
  *object_id = answer.object.id;
  copy_name(object_name, answer.object.name);
  *object_type = swapped(answer.object.type);
  *has_properties = answer.object.has_properties;
  *flags = answer.object.flags;
  *security = answer.object.security;
  return 0;
}

int NWReadPropertyValue(nw_connection_handle connection, const char* object_name, std::uint16_t object_type,
                        const char* property_name, std::uint8_t segment, std::uint8_t* value,
                        std::uint8_t* more_segments, std::uint8_t* property_flags) {
  const auto server = server_of_connection(connection);
  if (!server) return INVALID_CONNECTION;
  bindery::request request;
  request.function = bindery::READ_PROPERTY;
  request.object_type = swapped(object_type);
  request.name = object_name;
  request.property = property_name;
  request.segment = segment;
  bindery::answer answer;
  if (const int error = ask(*server, request, answer)) return error;
  std::memcpy(value, answer.value.data(), bindery::VALUE_SIZE);
  *more_segments = answer.more_segments;
  *property_flags = answer.property_flags;
  return 0;
}

int NWCCCloseConn(nw_connection_handle connection) {
  std::lock_guard lock(guard);
  if (connection == 0 || connection > MOST_CONNECTIONS || !connections[connection - 1].open) {
    return INVALID_CONNECTION;
  }
  // Closing is local and sends nothing to the server; clearing the flag is enough to make the
  // handle invalid and the slot free.
  connections[connection - 1].open = false;
  return 0;
}

}  // extern "C"
