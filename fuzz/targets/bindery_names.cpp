// The bindery scan over a NetWare server whose bindery objects come from the
// input: each object is a 48-byte name field (not necessarily terminated, as
// a client may hand it) and the 12 bytes of its NET_ADDRESS. The units'
// services become entries of the IPX unit list.
#include <cstring>

#include "discovery/bindery_scan.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr std::size_t OBJECT_SIZE = 48 + 12;

// The objects of the scan under way.
const std::uint8_t* objects = nullptr;
std::size_t object_count = 0;

int calls_init(void*, void*) { return 0; }

int scan_conn_refs(std::uint32_t* iterator, nw_connection_reference* reference) {
  if (*iterator > 0) return 1;
  *reference = ++*iterator;
  return 0;
}

int open_conn_by_ref(nw_connection_reference, std::uint32_t, std::uint32_t, nw_connection_handle* handle) {
  *handle = 1;
  return 0;
}

// Object ids count from 0; FFFFFFFF starts the scan.
int scan_object(nw_connection_handle, const char*, std::uint16_t, std::uint32_t* object_id, char* object_name,
                std::uint16_t* object_type, std::uint8_t* has_properties, std::uint8_t* flags,
                std::uint8_t* security) {
  const std::uint32_t next = *object_id + 1;
  if (next >= object_count) return 0x89FC;
  *object_id = next;
  std::memcpy(object_name, objects + next * OBJECT_SIZE, 48);
  *object_type = BINDERY_UNIT_TYPE;
  *has_properties = 1;
  *flags = 0;
  *security = 0;
  return 0;
}

// The NET_ADDRESS of the object of that name; the object's own when names repeat.
int read_property_value(nw_connection_handle, const char* object_name, std::uint16_t, const char*, std::uint8_t,
                        std::uint8_t* value, std::uint8_t* more_segments, std::uint8_t* property_flags) {
  fuzz::require(fuzz::terminated(object_name, 48), "the scan asks for a terminated name");
  for (std::size_t i = 0; i < object_count; ++i) {
    const std::uint8_t* object = objects + i * OBJECT_SIZE;
    if (std::strncmp(object_name, reinterpret_cast<const char*>(object), 47) != 0) continue;
    std::memset(value, 0, 128);
    std::memcpy(value, object + 48, 12);
    *more_segments = 0;
    *property_flags = 0;
    return 0;
  }
  return 0x89FB;
}

int close_conn(nw_connection_handle) { return 0; }

constexpr netware_calls CALLS{calls_init, scan_conn_refs, open_conn_by_ref, scan_object, read_property_value,
                              close_conn};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::exact_copy(data, size);
  objects = input.data();
  object_count = input.size() / OBJECT_SIZE;
  const int count = scan_bindery_with(CALLS);
  fuzz::require(count >= 0 && count <= static_cast<int>(object_count) && count <= SAP_SERVERS_CAPACITY,
                "each unit comes from an object");
  for (int i = 0; i < count; ++i) {
    const sap_server& server = sap_servers[i];
    fuzz::require(fuzz::terminated(server.name, sizeof server.name), "unit names are terminated");
    fuzz::require(std::strncmp(server.name, "CS", 2) != 0, "communication servers are no units");
    fuzz::require(std::strstr(server.name, "-HTML") == nullptr, "unit names are cut at -HTML");
    fuzz::require(server.address.socket != 0, "every unit has its HTTP service");
    for (int j = 0; j < i; ++j) fuzz::require(std::strcmp(sap_servers[j].name, server.name) != 0, "each unit once");
  }

  // An object name as the client hands it, in its 48-byte field.
  if (input.size() >= 48) {
    std::vector<char> name(input.begin(), input.begin() + 48);
    name[47] = '\0';
    const std::string before = name.data();
    const bindery_class kind = classify_bindery_name(name.data());
    fuzz::require(fuzz::terminated(name.data(), 48), "a classified name stays terminated");
    fuzz::require(kind == bindery_class::http || before == name.data(), "only an HTTP service's name is cut");
  }
  return 0;
}
