/*
 * Runs the bindery server on four units: two ordinary IPX ones, one without IPX and one whose
 * objects have no address. Requests and answers pass through the protocol codec in both
 * directions, so the tests cover the bytes on the wire as well as the lookup. The fixture's
 * helpers do a complete scan, a single exchange or a property read, and the tests compare names,
 * ids, completion codes and address bytes.
 */
#include "tools/unitsim/bindery_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/unitsim/snmp_test_data.h"

namespace unitsim {
namespace {

using testing::hex_text;

// Sockets and faults keep the defaults of unit_desc; the address test counts on these being 0x4001
// and 0x4002 for Lab.
unit_desc unit(const std::string& address, const std::string& name, bool ipx) {
  unit_desc u;
  u.address = address;
  u.name = name;
  u.protocols = {true, ipx};
  return u;
}

class BinderyServer : public ::testing::Test {
 protected:
  BinderyServer() : bindery_(make_units(), {0x00, 0x00, 0xAB, 0xCD}) {}

  // IpOnly stands between two IPX units to show that it uses up no ids: Beta still gets 3 and 4.
  static std::vector<unit_desc> make_units() {
    std::vector<unit_desc> units = {unit("127.0.0.2", "Lab", true), unit("127.0.0.3", "IpOnly", false),
                                    unit("127.0.0.4", "Beta", true), unit("127.0.0.5", "Gone", true)};
    // Beta's sockets differ from the defaults, so an answer that ignored the configuration would
    // show.
    units[2].tlm_socket = 0x5001;
    units[2].http_socket = 0x5002;
    units[3].faults.no_net_address = true;
    return units;
  }

  // The names a whole scan finds, as "ID NAME" (sent and read back
  // through the codec).
  std::vector<std::string> scan_all(const std::string& pattern, std::uint16_t type = 0x0414) {
    std::vector<std::string> found;
    bindery::request request;
    request.function = bindery::SCAN_OBJECT;
    request.object_type = type;
    request.name = pattern;
    request.last_object_id = bindery::FIRST_OBJECT;
    // Six objects take at most seven turns; the limit keeps a server that never reports the end
    // from looping for ever.
    for (int turn = 0; turn < 20; ++turn) {
      request.sequence = static_cast<std::uint16_t>(turn);
      const auto answer = round_trip(request);
      EXPECT_EQ(answer.sequence, turn);
      if (answer.completion != bindery::SUCCESS) {
        EXPECT_EQ(answer.completion, bindery::NO_SUCH_OBJECT);
        break;
      }
      // Ids have to rise strictly, or a client that passes back the last one would meet the same
      // object again.
      EXPECT_GT(answer.object.id, request.last_object_id == bindery::FIRST_OBJECT ? 0 : request.last_object_id);
      found.push_back(std::to_string(answer.object.id) + " " + answer.object.name);
      request.last_object_id = answer.object.id;
    }
    return found;
  }

  bindery::answer round_trip(const bindery::request& request) {
    const auto sent = bindery::encode(request);
    const auto decoded = bindery::decode_request(sent.data(), sent.size());
    EXPECT_TRUE(decoded);
    const auto answer = bindery::encode(bindery_.answer(*decoded));
    const auto back = bindery::decode_answer(answer.data(), answer.size());
    EXPECT_TRUE(back);
    // EXPECT_TRUE does not stop the test, so a failed decode still needs some answer to return.
    return back.value_or(bindery::answer{});
  }

  // The defaults make a request that succeeds for an ordinary unit, so a caller names only what it
  // wants to vary.
  bindery::answer read(const std::string& name, const std::string& property = "NET_ADDRESS", std::uint8_t segment = 1,
                       std::uint16_t type = 0x0414) {
    bindery::request request;
    request.function = bindery::READ_PROPERTY;
    request.object_type = type;
    request.name = name;
    request.property = property;
    request.segment = segment;
    return round_trip(request);
  }

  bindery_server bindery_;
};

TEST_F(BinderyServer, ScanFindsTwoObjectsPerIpxUnitInOrder) {
  EXPECT_EQ(scan_all("*"), (std::vector<std::string>{"1 Lab", "2 Lab-HTML", "3 Beta", "4 Beta-HTML", "5 Gone",
                                                      "6 Gone-HTML"}));
}

// "*a*-*" leaves out Gone-HTML, which has a hyphen but no a, and "Lab-" finds nothing because a
// pattern has to cover the whole name.
TEST_F(BinderyServer, ScanMatchesPatternsWithoutRegardToCase) {
  const struct {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"*-html", {"2 Lab-HTML", "4 Beta-HTML", "6 Gone-HTML"}},
      {"LAB", {"1 Lab"}},
      {"b*", {"3 Beta", "4 Beta-HTML"}},
      {"?eta", {"3 Beta"}},
      {"*a*-*", {"2 Lab-HTML", "4 Beta-HTML"}},
      {"IpOnly", {}},
      {"Lab-", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_all(c.pattern), c.expected) << c.pattern;
}

TEST_F(BinderyServer, ScanFiltersByType) {
  EXPECT_TRUE(scan_all("*", 0x0004).empty());
  // 0x1404 is 0x0414 with its bytes swapped, so a slip in byte order would turn up as a match
  // here.
  EXPECT_TRUE(scan_all("*", 0x1404).empty()) << "types as the bindery keeps them";
  EXPECT_EQ(scan_all("*", 0xFFFF).size(), 6u);
}

TEST_F(BinderyServer, ScanTellsWhichObjectsHaveProperties) {
  // `after` is the id that the scan continues from, so 3 leads to object 4, Beta-HTML.
  const struct {
    std::uint32_t after;
    const char* name;
    std::uint8_t has_properties;
  } cases[] = {{bindery::FIRST_OBJECT, "Lab", 1}, {3, "Beta-HTML", 1}, {4, "Gone", 0}, {5, "Gone-HTML", 0}};
  for (const auto& c : cases) {
    bindery::request request;
    request.function = bindery::SCAN_OBJECT;
    request.object_type = 0x0414;
    request.name = "*";
    request.last_object_id = c.after;
    const auto answer = round_trip(request);
    EXPECT_EQ(answer.object.name, c.name);
    EXPECT_EQ(answer.object.type, 0x0414);
    EXPECT_EQ(answer.object.has_properties, c.has_properties) << c.name;
  }
}

TEST_F(BinderyServer, NetAddressHoldsNetworkNodeAndSocket) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"Lab", "00 00 AB CD 00 00 7F 00 00 02 40 01"},
      {"LAB-html", "00 00 AB CD 00 00 7F 00 00 02 40 02"},
      {"Beta", "00 00 AB CD 00 00 7F 00 00 04 50 01"},
      {"Beta-HTML", "00 00 AB CD 00 00 7F 00 00 04 50 02"},
  };
  for (const auto& c : cases) {
    const auto answer = read(c.name);
    ASSERT_EQ(answer.completion, bindery::SUCCESS) << c.name;
    EXPECT_EQ(hex_text(std::vector<std::uint8_t>(answer.value.begin(), answer.value.begin() + 12)), c.value);
    EXPECT_TRUE(std::all_of(answer.value.begin() + 12, answer.value.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(answer.more_segments, 0);
  }
  // Property names, like object names, compare without regard to case.
  EXPECT_EQ(read("Lab", "net_address").completion, bindery::SUCCESS);
}

// A wrong type counts as a missing object, not as a missing property, because the lookup needs
// type and name to agree.
TEST_F(BinderyServer, ReadPropertyErrors) {
  const struct {
    const char* name;
    const char* property;
    std::uint8_t segment;
    std::uint16_t type;
    std::uint8_t completion;
  } cases[] = {
      {"Nobody", "NET_ADDRESS", 1, 0x0414, bindery::NO_SUCH_OBJECT},
      {"IpOnly", "NET_ADDRESS", 1, 0x0414, bindery::NO_SUCH_OBJECT},
      {"Lab", "NET_ADDRESS", 1, 0x0004, bindery::NO_SUCH_OBJECT},
      {"Lab", "SURNAME", 1, 0x0414, bindery::NO_SUCH_PROPERTY},
      {"Lab", "NET_ADDRESS", 2, 0x0414, bindery::NO_SUCH_SEGMENT},
      // The fault no-net-address.
      {"Gone", "NET_ADDRESS", 1, 0x0414, bindery::NO_SUCH_PROPERTY},
      {"Gone-HTML", "NET_ADDRESS", 1, 0x0414, bindery::NO_SUCH_PROPERTY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.name, c.property, c.segment, c.type).completion, c.completion) << c.name << " " << c.property;
  }
}

// The server has no case of its own for ATTACH; this pins down that its default answer means
// success.
TEST_F(BinderyServer, AttachSucceeds) {
  bindery::request request;
  request.function = bindery::ATTACH;
  request.sequence = 77;
  const auto answer = round_trip(request);
  EXPECT_EQ(answer.function, bindery::ATTACH);
  EXPECT_EQ(answer.sequence, 77);
  EXPECT_EQ(answer.completion, bindery::SUCCESS);
}

}  // namespace
}  // namespace unitsim
