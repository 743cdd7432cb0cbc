// Runs unitsim with IPX units and a NetWare server on loopback addresses of
// the test's own (127.x.y.z, chosen at random) and talks to them as the
// workstation does: IPX datagrams over UDP, SPX as TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "netware/bindery_protocol.h"
#include "platform/ipx_wire.h"
#include "platform/testing/temp_machine.h"
#include "tools/unitsim/snmp_test_data.h"
#include "tools/unitsim/testing/ipx_test_data.h"
#include "tools/unitsim/testing/tcp_client.h"
#include "tools/unitsim/testing/udp_client.h"
#include "tools/unitsim/testing/unitsim_child.h"
#include "tools/unitsim/unit_services.h"

namespace {

using namespace unitsim::testing;
namespace fs = std::filesystem;

// The same network as the --ipx-network argument in start(); answers must carry it as their source
// network.
const ipx::network_number network = {0x00, 0x00, 0xAB, 0xCD};

// The result is in network byte order, the form node_of_ipv4 takes.
std::uint32_t ipv4_of(const std::string& text) {
  in_addr a{};
  ::inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

// An answer as ask() returns it: the decoded header, a copy of the payload, and the UDP sender for
// comparison with the header.
struct ipx_datagram {
  ipx::header head;
  bytes data;
  std::string from;  // ADDR:PORT of the UDP datagram
};

// Runs one unitsim process per test. A test first calls start(), which fixes the addresses and
// ports, and then builds its expectations from address() and from(), which have no meaning before
// that.
class IpxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A process that already ended is left alone; one still running must exit with 0 when told to
    // terminate.
    if (sim_.running()) {
      EXPECT_EQ(sim_.terminate(), 0);
    }
  }

  // Address N (1..9) of this test: 127.x.y.(z+N). Address 9 stands for
  // the IPX broadcast.
  std::string address(int n) const { return prefix_ + std::to_string(last_ + n); }

  // Starts unitsim with the units file `units`, in which {N} stands for
  // address N, on addresses and UDP ports chosen at random, trying others
  // while they are taken.
  void start(const std::string& units) {
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> byte(1, 254);
    // Multiplied by 10 below, this gives first ports from 30000 to 59990 in steps of 10, which
    // leaves room for the six consecutive ports an attempt uses.
    std::uniform_int_distribution<int> udp_ports(3000, 5999);
    for (int attempt = 0; attempt < 30; ++attempt) {
      prefix_ = "127.";
      for (int part = 0; part < 2; ++part) prefix_ += std::to_string(byte(generator)) + ".";
      // Between 0 and 199, so that address(9) ends in 208 at most and remains a valid last part.
      last_ = byte(generator) % 200;
      const int first_port = udp_ports(generator) * 10;
      query_port_ = first_port;
      sap_port_ = first_port + 1;
      ncp_port_ = first_port + 2;
      std::string text = units;
      for (int n = 1; n <= 9; ++n) {
        const std::string mark = {'{', static_cast<char>('0' + n), '}'};
        // Searches from the start again after each replacement. That ends, because an address
        // contains no braces.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), address(n));
      }
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before unitsim starts to read it.
      std::ofstream(units_file_) << text;
      // A ready file left over from an earlier attempt would make the wait below end at once.
      fs::remove(ready_file_);
      sim_.spawn({"--jobs", jobs_, "--ready-file", ready_file_, "--units-file", units_file_, "--ipx-network",
                  "0000ABCD", "--ipx-broadcast", address(9), "--ipx-query-port", std::to_string(query_port_), "--sap-port", std::to_string(sap_port_),
                  "--ncp-port", std::to_string(ncp_port_), "--snmp-port", std::to_string(first_port + 3),
                  "--wake-port", std::to_string(first_port + 4), "--rip-port", std::to_string(first_port + 5)});
      // Also ends when the process exits, so that a failed start need not run into the time limit.
      // A fatal failure returns from this function alone, which is why the tests wrap the call in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(wait_until([&] { return fs::exists(ready_file_) || sim_.exited().has_value(); }))
          << "unitsim never got ready";
      if (fs::exists(ready_file_)) return;
      // Only a failure to bind leads to another attempt with new numbers; with any other exit code
      // the test fails here.
      ASSERT_EQ(*sim_.exited(), exit_bind) << "unitsim failed to start";
    }
    FAIL() << "no free addresses and ports found";
  }

  // Sends `data` in an IPX datagram from `client` to ADDR:PORT and returns
  // the answers: `expected` of them, and any more (see receive_all).
  std::vector<ipx_datagram> ask(udp_client& client, const std::string& to, int port, const bytes& data,
                                std::size_t expected) {
    ipx::header head;
    head.destination = {network, ipx::node_of_ipv4(ipv4_of(to)), static_cast<std::uint16_t>(port)};
    // The source network 00001234 differs from unitsim's own, so an answer that mixed up the two
    // networks would fail the checks below.
    head.source = {{0, 0, 0x12, 0x34}, ipx::node_of_ipv4(ipv4_of("127.0.0.1")), client.local_port()};
    bytes datagram(ipx::HEADER_SIZE + data.size());
    ipx::encode(head, data.data(), data.size(), datagram.data(), datagram.size());
    client.send(to, port, datagram);
    std::vector<ipx_datagram> answers;
    for (const auto& d : client.receive_all(expected)) {
      const auto packet = ipx::decode(d.data.data(), d.data.size());
      // EXPECT, since the ASSERT macros cannot be used in a function that returns a value; the
      // next line then skips what could not be decoded.
      EXPECT_TRUE(packet) << "not IPX: " << hex_text(d.data);
      if (!packet) continue;
      answers.push_back({packet->head, bytes(packet->data, packet->data + packet->size), d.from});
      // Back to where the request came from, from where the answer came.
      EXPECT_EQ(packet->head.destination.network, (ipx::network_number{0, 0, 0x12, 0x34}));
      // The client sends from loopback, so the node that the service takes from the UDP sender
      // equals the one written in the request.
      EXPECT_EQ(packet->head.destination.node, head.source.node);
      EXPECT_EQ(packet->head.destination.socket, client.local_port());
      EXPECT_EQ(packet->head.source.network, network);
      // The UDP source address and port must agree with the node and socket in the IPX header, so
      // a caller can rely on from alone.
      EXPECT_EQ(d.from, text_of(packet->head.source.node) + ":" + std::to_string(packet->head.source.socket));
    }
    return answers;
  }

  static std::string text_of(const ipx::node_address& node) {
    const auto ipv4 = ipx::ipv4_of_node(node);
    if (!ipv4) return "not an IPv4 node";
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &*ipv4, text, sizeof text);
    return text;
  }

  std::string from(int n, int port) const { return address(n) + ":" + std::to_string(port); }

  // Declared before the paths, whose initialisers use its scratch directory, and before sim_, so
  // that it is destroyed after the process object.
  plat::testing::temp_machine machine_;
  std::string jobs_ = machine_.scratch() + "/jobs";
  std::string ready_file_ = machine_.scratch() + "/ready";
  std::string units_file_ = machine_.scratch() + "/units";
  std::string prefix_;
  int last_ = 0;
  int query_port_ = 0;
  int sap_port_ = 0;
  int ncp_port_ = 0;
  unitsim_process sim_;
};

// Unit 1 and the server share an address, so a query there can reach both. Units 1, 3, 4 and 5
// keep the default sockets, unit 2 sets its own, and unit 6 does not speak IPX at all.
constexpr const char* faulty_units =
    "unit address={1} protocols=ipx name=Lab-A\n"
    "unit address={2} protocols=ip,ipx ports=1 name=Lab-B tlm-socket=0x5001 http-socket=0x5002\n"
    "unit address={3} protocols=ipx name=Twice faults=twice\n"
    "unit address={4} protocols=ipx name=Silent faults=silent\n"
    "unit address={5} protocols=ipx name=NoHttp faults=http-socket-0\n"
    "unit address={6} protocols=ip ports=1 name=IpOnly\n"
    "server name=FS1 address={1}\n";

TEST_F(IpxTest, TheUnitAskedAnswersTheUnitQuery) {
  ASSERT_NO_FATAL_FAILURE(start(faulty_units));
  const struct {
    int unit;
    std::size_t answers;
    const char* data;
  } cases[] = {
      {1, 1, "FF FF C1 00 00 00 00 00 00 00 40 01 40 02 4C 61 62 2D 41 00"},
      {2, 1, "FF FF C1 00 00 00 00 00 00 00 50 01 50 02 4C 61 62 2D 42 00"},
      {3, 2, "FF FF C1 00 00 00 00 00 00 00 40 01 40 02 54 77 69 63 65 00"},
      {4, 0, ""},
      {5, 1, "FF FF C1 00 00 00 00 00 00 00 40 01 00 00 4E 6F 48 74 74 70 00"},
      {6, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(address(c.unit));
    // A new client for each case, so that a late answer to one query is not counted for the next.
    udp_client client;
    // For units 4 and 6 the expected count is 0: one is silent, the other is not among the IPX
    // units.
    const auto answers = ask(client, address(c.unit), query_port_, hex("FF FF C1 00 01 F4"), c.answers);
    ASSERT_EQ(answers.size(), c.answers);
    for (const auto& a : answers) {
      EXPECT_EQ(hex_text(a.data), c.data);
      EXPECT_EQ(a.from, from(c.unit, query_port_));
    }
  }
  // Not a unit query: no answer.
  udp_client client;
  // Differs from the query in its last byte only.
  EXPECT_TRUE(ask(client, address(1), query_port_, hex("FF FF C1 00 01 F5"), 0).empty());
}

TEST_F(IpxTest, UnitsAndTheServerAnswerSapQueries) {
  ASSERT_NO_FATAL_FAILURE(start(faulty_units));
  // One 64-byte SAP entry of type 0x0414, as hex.
  auto entry = [](const std::string& name, const std::string& address, const char* socket) {
    // The vector starts as 48 zeros, so copying the name in leaves it padded; names must fit the
    // field.
    bytes name_field(48, 0);
    std::copy(name.begin(), name.end(), name_field.begin());
    const auto node = ipx::node_of_ipv4(ipv4_of(address));
    return "04 14 " + hex_text(name_field) + " 00 00 AB CD " + hex_text(bytes(node.begin(), node.end())) + " " +
           socket + " 00 01";
  };
  udp_client client;
  auto answers = ask(client, address(2), sap_port_, hex("00 01 04 14"), 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].from, from(2, sap_port_));
  // Both entries of unit 2 come in one response, the TLM socket before the HTTP socket.
  EXPECT_EQ(hex_text(answers[0].data),
            "00 02 " + entry("Lab-B", address(2), "50 01") + " " + entry("Lab-B-HTML", address(2), "50 02"));

  // The server lives on address 1: file servers there, not at unit 2.
  answers = ask(client, address(1), sap_port_, hex("00 01 00 04"), 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].from, from(1, sap_port_));
  ASSERT_EQ(answers[0].data.size(), 2u + 64);
  // Offset 4 skips the response type and the service type; the name ends at its zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers[0].data.data()) + 4), "FS1");
  // The socket lies 60 bytes into the entry, after type 2, name 48, network 4 and node 6. For the
  // server it is the NCP port chosen for this run.
  EXPECT_EQ(answers[0].data[2 + 60] << 8 | answers[0].data[2 + 61], ncp_port_);
  EXPECT_TRUE(ask(client, address(2), sap_port_, hex("00 01 00 04"), 0).empty());
  // All types at address 1: unit Lab-A and the server.
  answers = ask(client, address(1), sap_port_, hex("00 01 FF FF"), 1);
  ASSERT_EQ(answers.size(), 1u);
  // Three entries: Lab-A, Lab-A-HTML and FS1, which makes 194 bytes.
  EXPECT_EQ(answers[0].data.size(), 2u + 3 * 64);
  // A silent unit and an IP unit answer no SAP query.
  EXPECT_TRUE(ask(client, address(4), sap_port_, hex("00 01 04 14"), 0).empty());
  EXPECT_TRUE(ask(client, address(6), sap_port_, hex("00 01 04 14"), 0).empty());
}

TEST_F(IpxTest, TheBroadcastAddressReachesEveryUnitAndTheServer) {
  ASSERT_NO_FATAL_FAILURE(start(faulty_units));
  udp_client client;
  // A multiset, because unit 3 answers twice and both answers have the same sender.
  std::multiset<std::string> from_units;
  // Five answers: one each from units 1, 2 and 5 and two from unit 3. Unit 4 is silent and unit 6
  // is not an IPX unit.
  for (const auto& a : ask(client, address(9), query_port_, hex("FF FF C1 00 01 F4"), 5)) from_units.insert(a.from);
  EXPECT_EQ(from_units, (std::multiset<std::string>{from(1, query_port_), from(2, query_port_), from(3, query_port_),
                                                    from(3, query_port_), from(5, query_port_)}));

  // Units 1, 2, 3 and 5: eight entries, seven in the first response.
  std::map<std::string, std::vector<std::string>> names_by_sender;
  // Grouped by sender, so the comparison does not depend on which response arrives first.
  for (const auto& a : ask(client, address(9), sap_port_, hex("00 01 04 14"), 2)) {
    // Starts after the response type and steps by whole entries; the name is two bytes into an
    // entry, behind the service type.
    for (std::size_t at = 2; at + 64 <= a.data.size(); at += 64) {
      names_by_sender[a.from].push_back(reinterpret_cast<const char*>(a.data.data()) + at + 2);
    }
  }
  // Unit 1 owns the first entry and therefore sends the names of the others too. The eighth entry
  // opens the second response, so that one comes from its owner, unit 5. The fault twice doubles
  // no SAP entries.
  const std::map<std::string, std::vector<std::string>> expected = {
      {from(1, sap_port_), {"Lab-A", "Lab-A-HTML", "Lab-B", "Lab-B-HTML", "Twice", "Twice-HTML", "NoHttp"}},
      {from(5, sap_port_), {"NoHttp-HTML"}}};
  EXPECT_EQ(names_by_sender, expected);

  const auto servers = ask(client, address(9), sap_port_, hex("00 01 00 04"), 1);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].from, from(1, sap_port_));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(servers[0].data.data()) + 4), "FS1");
}

TEST_F(IpxTest, UnitsTellTheirDescriptionOverSpx) {
  ASSERT_NO_FATAL_FAILURE(start(
      "unit address={1} protocols=ipx description=\"pravin 1000\"\n"
      "unit address={2} protocols=ipx description=\"pravin 1000\" faults=truncated-description\n"
      "unit address={3} protocols=ipx faults=no-spx\n"
      "unit address={4} protocols=ipx faults=spx-accept-delay\n"
      "unit address={5} protocols=ipx description=\"odd layout\" description-layout=2,1\n"));
  // The length is given because the query starts with a zero byte, at which a plain C string would
  // end.
  const std::string query("\x00\x64\x00\x02", 4);
  tcp_client c;
  std::optional<std::string> answer;

  // Unit 1 has the default layout and unit 5 the layout 2,1; read_description must find the text
  // in both.
  for (const int unit : {1, 5}) {
    ASSERT_EQ(c.connect(address(unit), 0x4001), 0);
    ASSERT_EQ(c.send(query), 0);
    answer = c.receive_all();
    ASSERT_TRUE(answer) << std::strerror(c.error());
    EXPECT_EQ(read_description(*answer), unit == 1 ? "pravin 1000" : "odd layout");
  }
  // The variable still holds the answer of unit 5, the last in the loop. Its text starts at 28 + 2
  // * 2 + 2 * (1 + 2 * 2) = 42.
  EXPECT_EQ(answer->find("odd layout"), 42u);

  ASSERT_EQ(c.connect(address(2), 0x4001), 0);
  ASSERT_EQ(c.send(query), 0);
  answer = c.receive_all();
  ASSERT_TRUE(answer) << std::strerror(c.error());
  // A complete answer would have 40 bytes: 28 before the text, 11 of text and its zero.
  EXPECT_LT(answer->size(), 28u + 11 + 1) << "the text and its zero do not all come";

  // The fault no-spx closes both sockets, TLM and HTTP, so the connection itself is refused.
  EXPECT_EQ(c.connect(address(3), 0x4001), ECONNREFUSED);
  EXPECT_EQ(c.connect(address(3), 0x4002), ECONNREFUSED);

  // The workstation waits 2 s; this unit answers only later.
  const auto asked = steady::now();
  ASSERT_EQ(c.connect(address(4), 0x4001), 0);
  ASSERT_EQ(c.send(query), 0);
  answer = c.receive_all();
  // Timed from before the connection, so the delay counts wherever it falls between connecting and
  // the end of the answer.
  EXPECT_GE(steady::now() - asked, unitsim::spx_accept_delay);
  ASSERT_TRUE(answer) << std::strerror(c.error());
  // The unit's line gives no description, so this is the default text.
  EXPECT_EQ(read_description(*answer), "Print Server");
}

// The SPX cases connect by TCP to the HTTP socket number 0x4002, the TCP cases to the configured
// http-port. The body "q=abc" is the 5 bytes its header announces, while the last request
// announces 999999999 bytes, sends none and must get a 400 rather than a wait for them.
TEST_F(IpxTest, WebPagesComeOverSpxAndOverTcp) {
  ASSERT_NO_FATAL_FAILURE(start("unit address={1} protocols=ip,ipx ports=1 name=Lab http-port=8080\n"));
  const struct {
    int port;
    std::string request;
    std::vector<std::string> contains;
  } cases[] = {
      {0x4002, "GET /status.htm HTTP/1.0\r\n\r\n", {"HTTP/1.0 200 OK\r\n", "Lab: ready"}},
      {0x4002, "POST /Forms/echo HTTP/1.0\r\nContent-Length: 5\r\n\r\nq=abc", {"Body length: 5"}},
      {0x4002, "GET /bare.htm HTTP/1.0\r\n\r\n", {"<HTML>"}},
      {8080, "GET /plain.txt HTTP/1.0\r\n\r\n", {"HTTP/1.0 200 OK\r\n", "Content-Type: text/plain"}},
      {8080, "POST / HTTP/1.0\r\nContent-Length: 999999999\r\n\r\n", {"HTTP/1.0 400 Bad Request\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // One connection per request: receive_all gathers the whole page before its parts are looked
    // for.
    tcp_client client;
    ASSERT_EQ(client.connect(address(1), c.port), 0);
    ASSERT_EQ(client.send(c.request), 0);
    const auto page = client.receive_all();
    ASSERT_TRUE(page) << std::strerror(client.error());
    for (const auto& part : c.contains) EXPECT_NE(page->find(part), std::string::npos) << part << " in:\n" << *page;
  }
}

TEST_F(IpxTest, TheServerTellsItsBinderyOverIpx) {
  ASSERT_NO_FATAL_FAILURE(start("unit address={1} protocols=ipx name=Lab\n"
                                "unit address={2} protocols=ip ports=1 name=IpOnly\n"
                                "unit address={3} protocols=ipx name=Gone faults=no-net-address\n"
                                "server name=FS1 address={4}\n"));
  udp_client client;
  std::uint16_t sequence = 0;
  // Sends one request under a fresh sequence number and checks that the answer repeats that number
  // and comes from the server's address. The request is taken by value, so the caller's copy keeps
  // its own sequence and can be used again.
  auto call = [&](bindery::request request) -> std::optional<bindery::answer> {
    request.sequence = ++sequence;
    const auto answers = ask(client, address(4), ncp_port_, bindery::encode(request), 1);
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1) return std::nullopt;
    EXPECT_EQ(answers[0].from, from(4, ncp_port_));
    const auto answer = bindery::decode_answer(answers[0].data.data(), answers[0].data.size());
    EXPECT_TRUE(answer && answer->sequence == sequence);
    return answer;
  };

  bindery::request attach;
  ASSERT_EQ(call(attach).value_or(bindery::answer{}).completion, bindery::SUCCESS);

  std::vector<std::string> names;
  bindery::request scan;
  scan.function = bindery::SCAN_OBJECT;
  scan.object_type = 0x0414;
  scan.name = "*";
  // The limit of 10 ends the loop even if the server kept returning the same object; four are
  // expected.
  while (names.size() < 10) {
    const auto answer = call(scan);
    ASSERT_TRUE(answer);
    if (answer->completion != bindery::SUCCESS) break;
    names.push_back(answer->object.name);
    // The scan goes on from the object returned last, so without this each call would ask the same
    // question.
    scan.last_object_id = answer->object.id;
  }
  // IpOnly is absent, as it has no IPX. Gone is listed although its address cannot be read, which
  // the last request below shows.
  EXPECT_EQ(names, (std::vector<std::string>{"Lab", "Lab-HTML", "Gone", "Gone-HTML"}));

  bindery::request read;
  read.function = bindery::READ_PROPERTY;
  read.object_type = 0x0414;
  // Written in lower case on purpose: the object is listed as Lab-HTML, and the lookup must find
  // it all the same.
  read.name = "lab-html";
  read.property = "NET_ADDRESS";
  auto answer = call(read);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->completion, bindery::SUCCESS);
  const auto node = ipx::node_of_ipv4(ipv4_of(address(1)));
  // The first 12 bytes of the value are network 4, node 6 and socket 2. The 40 02 is the HTTP
  // socket, as the object asked for is the HTML one.
  EXPECT_EQ(hex_text(bytes(answer->value.begin(), answer->value.begin() + 12)),
            "00 00 AB CD " + hex_text(bytes(node.begin(), node.end())) + " 40 02");
  // The object type and property stay as set above; with the fault no-net-address the server must
  // report the property as missing, not the object.
  read.name = "Gone";
  answer = call(read);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->completion, bindery::NO_SUCH_PROPERTY);
}

}  // namespace
