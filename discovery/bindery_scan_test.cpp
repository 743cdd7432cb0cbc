// The bindery scan's rules over a NetWare client of the test's own.
#include "discovery/bindery_scan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int NO_SUCH_OBJECT = 0x89FC;

struct object {
  std::string name;
  std::uint8_t node;        // last byte of the node
  std::uint16_t socket;     // host byte order
  bool has_address = true;  // a NET_ADDRESS property
};

// The client's bindery and what was asked of it.
struct fake_bindery {
  int init_result = 0;
  int connections = 1;  // references that open
  std::vector<object> objects;
  int objects_read = 0;
  int closed = 0;
} bindery;

int init(void*, void*) { return bindery.init_result; }
int scan_refs(std::uint32_t* iterator, nw_connection_reference* reference) {
  // Offers two references, 1 and 2, then reports failure to end the enumeration.
  if (*iterator >= 2) return NO_SUCH_OBJECT;
  *reference = ++*iterator;
  return 0;
}
int open_ref(nw_connection_reference reference, std::uint32_t state, std::uint32_t, nw_connection_handle* handle) {
  // Opens references numbered up to `connections`, so 0 refuses both. The handle 77 is what
  // scan_object insists on later.
  if (state != 2 || static_cast<int>(reference) > bindery.connections) return 0x8801;
  *handle = 77;
  return 0;
}
int scan_object(nw_connection_handle connection, const char* search, std::uint16_t type, std::uint32_t* id, char* name,
                std::uint16_t* object_type, std::uint8_t*, std::uint8_t*, std::uint8_t*) {
  // 0xFFFFFFFF asks for the first object, another id for the one after it; ids are indexes into
  // `objects`. A wrong handle, pattern or type reads as an empty bindery, so a mistake in the
  // scan's arguments shows up as missing units.
  const std::uint32_t next = *id == 0xFFFFFFFF ? 0 : *id + 1;
  if (connection != 77 || std::strcmp(search, "*") != 0 || type != 0x1404 || next >= bindery.objects.size()) {
    return NO_SUCH_OBJECT;
  }
  *id = next;
  // A name of 48 bytes or more fills the field unterminated.
  const std::string& full = bindery.objects[next].name;
  std::memcpy(name, full.c_str(), std::min<std::size_t>(full.size() + 1, 48));
  *object_type = type;
  ++bindery.objects_read;
  return 0;
}
int read_property(nw_connection_handle, const char* name, std::uint16_t type, const char* property,
                  std::uint8_t segment, std::uint8_t* value, std::uint8_t*, std::uint8_t*) {
  for (const object& o : bindery.objects) {
    // The scan asks with the name cut to 47 characters, so the full name is cut the same way
    // before comparing.
    if (o.name.substr(0, 47) != name || !o.has_address || type != 0x1404 || std::strcmp(property, "NET_ADDRESS") != 0 ||
        segment != 1) {
      continue;
    }
    // Network in bytes 0 to 3, node in 4 to 9, socket in 10 and 11 with the high byte first:
    // 0x9081 becomes 0x90, 0x81.
    std::memset(value, 0, 128);
    value[3] = 1;
    value[9] = o.node;
    value[10] = static_cast<std::uint8_t>(o.socket >> 8);
    value[11] = static_cast<std::uint8_t>(o.socket);
    return 0;
  }
  return 0x89FB;
}
int close_conn(nw_connection_handle) {
  ++bindery.closed;
  return 0;
}

// Filled by position, so the order has to follow the fields of netware_calls.
const netware_calls calls = {init, scan_refs, open_ref, scan_object, read_property, close_conn};

// A sap_servers entry as the tests compare it: the last byte of the node, and sockets in host byte
// order.
struct unit {
  std::string name;
  std::uint8_t node;
  std::uint16_t tlm;
  std::uint16_t http;
};

class BinderyScan : public ::testing::Test {
 protected:
  // `bindery` is one global, so counters and objects of an earlier test would carry over without
  // this.
  void SetUp() override { bindery = fake_bindery{}; }
  std::vector<unit> scan() {
    const int count = scan_bindery_with(calls);
    std::vector<unit> units;
    for (int i = 0; i < count; ++i) {
      const sap_server& s = sap_servers[i];
      EXPECT_EQ(s.address.family, plat::WS_AF_IPX) << s.name;
      units.push_back({s.name, s.address.node[5], ntohs(s.tlm_socket), ntohs(s.address.socket)});
    }
    return units;
  }
};

bool operator==(const unit& a, const unit& b) {
  return a.name == b.name && a.node == b.node && a.tlm == b.tlm && a.http == b.http;
}
// GoogleTest finds this by its name and uses it to print units when a comparison fails.
void PrintTo(const unit& u, std::ostream* out) {
  *out << u.name << "@" << int(u.node) << " tlm " << u.tlm << " http " << u.http;
}

TEST_F(BinderyScan, ObjectNamesMakeUnits) {
  struct row {
    const char* name;
    std::vector<object> objects;
    std::vector<unit> units;
  };
  // The first object of a name gives the entry its address, so the second row keeps node 2. Lone
  // is dropped for want of an HTTP socket. In the 48-byte row 42 letters and "-HTMLX" fill the
  // field; the terminator replaces the X, and the cut at "-HTML" leaves the 42 letters.
  const row rows[] = {
      {"Lab then Lab-HTML", {{"Lab", 1, 0x9001}, {"Lab-HTML", 2, 0x9081}}, {{"Lab", 1, 0x9001, 0x9081}}},
      {"Lab-HTML then Lab", {{"Lab-HTML", 2, 0x9081}, {"Lab", 1, 0x9001}}, {{"Lab", 2, 0x9001, 0x9081}}},
      {"communications servers", {{"CS-HTML", 1, 0x9081}, {"CSLab", 1, 0x9001}, {"CSLab-HTML", 1, 0x9082}}, {}},
      {"Lab-X-HTML", {{"Lab-X-HTML", 3, 0x9083}}, {{"Lab-X", 3, 0, 0x9083}}},
      {"TALMIR only", {{"Lone", 4, 0x9004}, {"Lab-HTML", 2, 0x9081}}, {{"Lab", 2, 0, 0x9081}}},
      {"other servers", {{"Lab-FTP", 5, 0x9005}, {"Lab-HTML", 2, 0x9081}}, {{"Lab", 2, 0, 0x9081}}},
      {"48-byte name cut and terminated",
       {{std::string(42, 'N') + "-HTMLX", 6, 0x9086}},
       {{std::string(42, 'N'), 6, 0, 0x9086}}},
      {"an object without NET_ADDRESS is passed over",
       {{"A-HTML", 1, 0x9081}, {"B-HTML", 2, 0x9082, false}, {"C", 3, 0x9003}, {"C-HTML", 3, 0x9083}},
       {{"A", 1, 0, 0x9081}, {"C", 3, 0x9003, 0x9083}}},
      {"only objects without NET_ADDRESS", {{"A-HTML", 1, 0x9081, false}, {"B", 2, 0x9002, false}}, {}},
  };
  for (const row& r : rows) {
    bindery = fake_bindery{};
    bindery.objects = r.objects;
    EXPECT_EQ(scan(), r.units) << r.name;
    // An object without an address must not end the scan early.
    EXPECT_EQ(bindery.objects_read, static_cast<int>(r.objects.size())) << r.name << ": every object read";
    EXPECT_EQ(bindery.closed, 1) << r.name;
  }
}

TEST_F(BinderyScan, WithoutServerOrConnectionNothingIsRead) {
  bindery.objects = {{"Lab-HTML", 2, 0x9081}};
  // Fails before a connection is opened, so there is none to close; the next case passes this step
  // and finds no reference that opens.
  bindery.init_result = 0x88FF;
  EXPECT_EQ(scan_bindery_with(calls), 0);
  bindery.init_result = 0;
  bindery.connections = 0;
  EXPECT_EQ(scan_bindery_with(calls), 0);
  EXPECT_EQ(bindery.objects_read, 0);
  EXPECT_EQ(bindery.closed, 0);
  bindery.connections = 2;  // the second reference opens
  EXPECT_EQ(scan_bindery_with(calls), 1);
}

TEST_F(BinderyScan, AFullListTakesNoMoreUnits) {
  // The numbers run from 0 to the capacity itself, one name more than fits. The plain U0 added
  // afterwards meets a full list and must still find its entry.
  for (int i = 0; i < SAP_SERVERS_CAPACITY + 1; ++i) {
    bindery.objects.push_back({"U" + std::to_string(i) + "-HTML", 1, 0x9081});
  }
  bindery.objects.push_back({"U0", 1, 0x9001});
  ASSERT_EQ(scan_bindery_with(calls), SAP_SERVERS_CAPACITY);
  EXPECT_EQ(find_sap_server("U500", SAP_SERVERS_CAPACITY), nullptr);
  EXPECT_EQ(sap_servers[0].tlm_socket, htons(0x9001)) << "a known unit still takes its sockets";
}

}  // namespace
