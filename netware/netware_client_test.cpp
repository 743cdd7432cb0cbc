// The NetWare client against a fake NetWare server on the test's own
// loopback node, which the machine's broadcasts reach ("IPX Broadcast").
#include "netware/netware_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ipx/testing/fake_ipx.h"
#include "netware/bindery_protocol.h"
#include "netware/testing/fake_bindery.h"
#include "platform/ipx_wire.h"
#include "platform/testing/loopback.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace ipx_testing;
using plat::testing::set_machine_setting;

constexpr int INVALID_CONNECTION = 0x8801;
constexpr int NO_SUCH_OBJECT = 0x89FC;
constexpr int NO_SUCH_PROPERTY = 0x89FB;
constexpr int NO_SERVER = 0x88FF;
constexpr std::uint16_t UNITS = 0x1404;  // 0x0414 as the calls take it

// The longest name the protocol carries: 47 bytes and the closing zero fill the 48-byte field.
const std::string LONG_NAME(47, 'N');

// Plays both sides on one node: serve() starts the responders and attach() takes the client
// through its opening calls. serve() has to come first, because NWCallsInit lists only the servers
// that answer while it is searching.
class NetwareClient : public ::testing::Test {
 protected:
  void SetUp() override { set_machine_setting("IPX Broadcast", here_); }

  // A file server named FS on this node, answering bindery requests with
  // `answers`.
  void serve(datagram_responder::answer_fn answers) {
    // The 0x0414 entry is no file server. The client has to pass over it, or the scan test would
    // see a second reference.
    sap_ = std::make_unique<datagram_responder>(
        here_, ipx::SAP_SOCKET, sap_answers({{0x0004, "FS", here_, ipx::NCP_SOCKET}, {0x0414, "Lab", here_, 0x9000}}));
    ncp_ = std::make_unique<datagram_responder>(here_, ipx::NCP_SOCKET, std::move(answers));
    ASSERT_TRUE(sap_->listening() && ncp_->listening());
  }
  // Finds the server and attaches to it.
  nw_connection_handle attach() {
    // EXPECT is used because ASSERT needs a function that returns void. If a step fails, the
    // handle stays 0, which no open connection has.
    EXPECT_EQ(NWCallsInit(nullptr, nullptr), 0);
    std::uint32_t iterator = 0;
    nw_connection_reference reference = 0;
    EXPECT_EQ(NWCCScanConnRefs(&iterator, &reference), 0);
    nw_connection_handle handle = 0;
    EXPECT_EQ(NWCCOpenConnByRef(reference, 2, 0, &handle), 0);
    return handle;
  }

  // Declared first and so destroyed last, after the responders that run on this machine setup.
  plat::testing::temp_machine machine_;
  const std::string here_ = plat::testing::own_loopback_address();
  std::unique_ptr<datagram_responder> sap_;
  std::unique_ptr<datagram_responder> ncp_;
};

TEST_F(NetwareClient, ScansTheObjectsOfATypeAndReadsTheirAddresses) {
  // Id 5 has another type and must be left out of the scan. "Bare" has no socket, which makes the
  // fake server report its NET_ADDRESS as missing.
  serve(bindery_answers({{3, 0x0414, "Lab", "127.9.8.7", 0x9000},
                         {5, 0x0004, "FS", here_, ipx::NCP_SOCKET},
                         {8, 0x0414, LONG_NAME, here_, 0x9080},
                         {9, 0x0414, "Bare", here_, std::nullopt}}));
  const nw_connection_handle connection = attach();
  // Starting from 1 stands for a scan that has already received its first reference.
  std::uint32_t iterator = 1;
  nw_connection_reference reference = 0;
  EXPECT_EQ(NWCCScanConnRefs(&iterator, &reference), NO_SERVER) << "one server, one reference";

  // Each successful call moves the id on, from FFFFFFFF to 3, 8 and 9; the call after 9 finds
  // nothing and ends the loop.
  std::uint32_t id = 0xFFFFFFFF;
  std::vector<std::string> names;
  for (;;) {
    char name[48];
    // Filled with a non-zero byte, so that a zero found later must have been written by the call.
    std::memset(name, 'x', sizeof name);
    std::uint16_t type = 0;
    std::uint8_t has_properties = 0, flags = 0, security = 0;
    const int result = NWScanObject(connection, "*", UNITS, &id, name, &type, &has_properties, &flags, &security);
    if (result != 0) {
      EXPECT_EQ(result, NO_SUCH_OBJECT);
      break;
    }
    ASSERT_NE(std::memchr(name, 0, sizeof name), nullptr) << "terminated within 48 bytes";
    EXPECT_EQ(type, UNITS) << name;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Lab", LONG_NAME, "Bare"}));

  std::uint8_t value[128];
  // `more` starts at 1 so that the 0 checked below can only come from the answer.
  std::uint8_t more = 1, property_flags = 0;
  ASSERT_EQ(NWReadPropertyValue(connection, "Lab", UNITS, "NET_ADDRESS", 1, value, &more, &property_flags), 0);
  const std::uint8_t expected[12] = {0, 0, 0, 1, 0, 0, 127, 9, 8, 7, 0x90, 0x00};
  EXPECT_EQ(std::memcmp(value, expected, sizeof expected), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(NWReadPropertyValue(connection, "Bare", UNITS, "NET_ADDRESS", 1, value, &more, &property_flags),
            NO_SUCH_PROPERTY);

  EXPECT_EQ(NWCCCloseConn(connection), 0);
  // The first close freed the slot, so the same handle is refused here and in the scan below.
  EXPECT_EQ(NWCCCloseConn(connection), INVALID_CONNECTION);
  char name[48];
  std::uint16_t type = 0;
  std::uint8_t has_properties = 0, flags = 0, security = 0;
  id = 0xFFFFFFFF;
  EXPECT_EQ(NWScanObject(connection, "*", UNITS, &id, name, &type, &has_properties, &flags, &security),
            INVALID_CONNECTION);
}

TEST_F(NetwareClient, WithoutAServerInitialisationFails) {
  struct row {
    const char* name;
    const char* ipx;
  };
  const row rows[] = {{"no server answers", "1"}, {"no IPX", "0"}};
  plat::testing::manual_clock clock;
  for (const row& r : rows) {
    set_machine_setting("IPX", r.ipx);
    EXPECT_EQ(NWCallsInit(nullptr, nullptr), NO_SERVER) << r.name;
    std::uint32_t iterator = 0;
    nw_connection_reference reference = 0;
    // A failed NWCallsInit leaves an empty server list, so iterator 0 is already at its end and
    // reference 1 names nothing. The open then fails before any request is sent.
    EXPECT_NE(NWCCScanConnRefs(&iterator, &reference), 0) << r.name;
    nw_connection_handle handle = 0;
    EXPECT_EQ(NWCCOpenConnByRef(1, 2, 0, &handle), INVALID_CONNECTION) << r.name;
  }
}

TEST_F(NetwareClient, OnlyTheAnswerToItsOwnRequestCounts) {
  // The shifts are added to the request's own sequence and function, so a row with both at 0
  // echoes them correctly.
  struct row {
    const char* name;
    int sequence_shift;
    std::uint8_t function_shift;
    bool answers;
  };
  const row rows[] = {{"answered", 0, 0, true},
                      {"silent", 0, 0, false},
                      {"another sequence", 1, 0, true},
                      {"another function", 0, 1, true}};
  for (const row& r : rows) {
    serve([r](const std::uint8_t* data, std::size_t size) {
      std::vector<bytes> out;
      const auto request = bindery::decode_request(data, size);
      if (!request || !r.answers) return out;
      bindery::answer answer;
      answer.sequence = static_cast<std::uint16_t>(request->sequence + r.sequence_shift);
      // A shift of 1 turns ATTACH into SCAN_OBJECT. The encoder then writes a complete scan
      // answer, so the client has to refuse it for its function and not for a broken layout.
      answer.function = static_cast<std::uint8_t>(request->function + r.function_shift);
      out.push_back(bindery::encode(answer));
      return out;
    });
    ASSERT_EQ(NWCallsInit(nullptr, nullptr), 0) << r.name;
    const bool own = r.answers && r.sequence_shift == 0 && r.function_shift == 0;
    // Where no answer counts, the 2 s wait for one is on the test's clock.
    const auto clock = own ? nullptr : std::make_unique<plat::testing::manual_clock>();
    nw_connection_handle handle = 0;
    const int result = NWCCOpenConnByRef(1, 2, 0, &handle);
    EXPECT_EQ(result, own ? 0 : NO_SERVER) << r.name;
    if (result == 0) {
      // The connection table belongs to the process and outlives the fixture, so a handle left
      // open would keep its slot in later tests.
      EXPECT_EQ(NWCCCloseConn(handle), 0);
    }
    // serve() builds each new responder before its assignment destroys the old one. Without these
    // resets the old ones would still hold the same sockets when the next row starts.
    sap_.reset();
    ncp_.reset();
  }
}

TEST(NetwareLibrary, ExportsTheSixCallsAlone) {
  const std::string command = "nm -D --defined-only " + plat::testing::lib_dir() + "/libquillon_netware.so";
  FILE* nm = ::popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    char address[64], kind[8], name[400];
    // Keeps only lines with an address, a kind and a name whose kind is T, a global function in
    // the code section. Each width is one less than its buffer, leaving room for the zero.
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3 && std::strcmp(kind, "T") == 0) {
      exported.insert(name);
    }
  }
  // pclose gives the command's exit status, so a failing nm is reported as such and not as a
  // library without exports.
  ASSERT_EQ(::pclose(nm), 0);
  EXPECT_EQ(exported, (std::set<std::string>{"NWCCCloseConn", "NWCCOpenConnByRef", "NWCCScanConnRefs", "NWCallsInit",
                                             "NWReadPropertyValue", "NWScanObject"}));
}

}  // namespace
