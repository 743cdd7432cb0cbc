/*
 * Walks a NetWare bindery and merges the objects of one unit, such as Lab and Lab-HTML, into one
 * sap_servers entry. ReadAnEntry delivers an object, classify_bindery_name sorts it by name, and
 * take_object stores its socket in the field for its class. The two kinds may come in either
 * order, so entries without an HTTP socket are squeezed out after the whole scan.
 */
#include "discovery/bindery_scan.h"

#include <cstring>

#include "platform/console.h"

namespace {

constexpr std::uint32_t OPEN_STATE = 2;
constexpr const char* NET_ADDRESS = "NET_ADDRESS";

// Applies one object to the list; the new count.
int take_object(bindery_object& object, int count) {
  // This cuts "Lab-HTML" down to "Lab" in place, so the lookup below finds the entry an object
  // named "Lab" made.
  const bindery_class kind = classify_bindery_name(object.name);
  if (kind == bindery_class::rejected) return count;
  const std::uint16_t socket = object.address.socket;
  sap_server* server = find_sap_server(object.name, count);
  if (server == nullptr) {
    if (count >= SAP_SERVERS_CAPACITY) return count;
    count = append_sap_server(count, object.name);
    server = &sap_servers[count - 1];
    server->address = object.address;
    // Zero marks an entry without HTTP service; remove_without_http drops it unless an HTTP object
    // fills it.
    server->address.socket = 0;
  }
  if (kind == bindery_class::talmir) {
    server->tlm_socket = socket;
  } else {
    server->address.socket = socket;
  }
  return count;
}

// Closes up the list over entries without an HTTP service; the new count.
int remove_without_http(int count) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    // `kept` never passes `i`, so copying within the array overwrites no entry still to be looked
    // at.
    if (sap_servers[i].address.socket != 0) sap_servers[kept++] = sap_servers[i];
  }
  return kept;
}

}  // namespace

bindery_class classify_bindery_name(char* name) {
  if (std::strncmp(name, "CS", 2) == 0) return bindery_class::rejected;
  if (std::strchr(name, '-') == nullptr) return bindery_class::talmir;
  // The cut is at the first "-HTML" wherever it stands: "Lab-X-HTML" gives "Lab-X".
  if (char* mark = std::strstr(name, "-HTML")) {
    *mark = '\0';
    return bindery_class::http;
  }
  return bindery_class::rejected;
}

bindery_read ReadAnEntry(const netware_calls& nw, nw_connection_handle connection, std::uint32_t* object_id,
                         bindery_object* object) {
  std::uint16_t type = 0;
  std::uint8_t has_properties = 0, flags = 0, security = 0;
  if (nw.scan_object(connection, "*", BINDERY_UNIT_TYPE, object_id, object->name, &type, &has_properties, &flags,
                     &security) != 0) {
    return bindery_read::none_left;
  }
  object->name[sizeof object->name - 1] = '\0';
  std::uint8_t value[128] = {};
  std::uint8_t more_segments = 0, property_flags = 0;
  if (nw.read_property_value(connection, object->name, type, NET_ADDRESS, 1, value, &more_segments,
                             &property_flags) != 0) {
    plat::console_printf("Bindery object %s has no %s.\n", object->name, NET_ADDRESS);
    return bindery_read::no_address;
  }
  object->address.family = plat::WS_AF_IPX;
  // The property value is 4 bytes of network, 6 of node and 2 of socket; the socket is copied as
  // it stands, in network byte order.
  std::memcpy(object->address.network, value, 4);
  std::memcpy(object->address.node, value + 4, 6);
  std::memcpy(&object->address.socket, value + 10, 2);
  return bindery_read::object;
}

bool OpenConnection(const netware_calls& nw, nw_connection_handle* handle) {
  std::uint32_t iterator = 0;
  nw_connection_reference reference = 0;
  while (nw.scan_conn_refs(&iterator, &reference) == 0) {
    if (nw.open_conn_by_ref(reference, OPEN_STATE, 0, handle) == 0) return true;
  }
  return false;
}

int scan_bindery(const netware_calls& nw, nw_connection_handle connection, int count) {
  // The starting value of the scan; each read moves it on to the object just found.
  std::uint32_t object_id = 0xFFFFFFFF;
  bindery_object object{};
  for (bindery_read read; (read = ReadAnEntry(nw, connection, &object_id, &object)) != bindery_read::none_left;) {
    if (read == bindery_read::object) count = take_object(object, count);
  }
  return count;
}

int scan_bindery_with(const netware_calls& nw) {
  if (nw.calls_init(nullptr, nullptr) != 0) {
    plat::console_printf("No NetWare server.\n");
    return 0;
  }
  nw_connection_handle connection = 0;
  if (!OpenConnection(nw, &connection)) {
    plat::console_printf("No NetWare connection opens.\n");
    return 0;
  }
  const int read = scan_bindery(nw, connection, 0);
  nw.close_conn(connection);
  const int count = remove_without_http(read);
  plat::console_printf("Bindery: %d units of %d entries.\n", count, read);
  return count;
}

int ScanBinderyForPS() {
  for (sap_server& server : sap_servers) server = sap_server{};
  // Has to outlive the scan, which goes through its calls.
  const netware_library library;
  return library.calls() != nullptr ? scan_bindery_with(*library.calls()) : 0;
}
