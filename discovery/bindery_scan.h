// The bindery scan: where a NetWare server answers, the units' services are
// bindery objects of the units' service type; each unit offering an HTTP
// service becomes an entry of sap_servers. Runs on the search's thread,
// before any description thread starts.
#pragma once

#include <cstdint>

#include "discovery/netware_calls.h"
#include "discovery/sap_servers.h"

// The bindery takes object types in swapped byte order.
inline constexpr std::uint16_t BINDERY_UNIT_TYPE = 0x1404;

// Clears sap_servers and fills it from the bindery of the first NetWare
// server that opens; the number of units, 0 without a NetWare client or
// server.
int ScanBinderyForPS();

// The pieces of the scan, given the client's calls.
int scan_bindery_with(const netware_calls& nw);

// Opens the first connection that opens, into `handle`; false when none.
bool OpenConnection(const netware_calls& nw, nw_connection_handle* handle);

// Reads every unit object into sap_servers from `count` on; the new count.
int scan_bindery(const netware_calls& nw, nw_connection_handle connection, int count);

// One bindery object with its network address.
struct bindery_object {
  char name[48];
  plat::ipx_sockaddr address;  // family 6, network, node, socket
};

// What reading one bindery object gave.
enum class bindery_read { object, no_address, none_left };

// Reads the object after `*object_id` and its NET_ADDRESS. An object that
// lacks the address is passed over (`*object_id` moves past it) and the
// scan reads on.
bindery_read ReadAnEntry(const netware_calls& nw, nw_connection_handle connection, std::uint32_t* object_id,
                         bindery_object* object);

enum class bindery_class { rejected, talmir, http };

// The class of an object's name; an HTTP service's name is cut at "-HTML".
bindery_class classify_bindery_name(char* name);
