// Runs unitsim with units on loopback addresses and searches for them as
// the workstation does, over UDP; net-snmp's snmpget reads them too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/temp_machine.h"
#include "tools/unitsim/snmp_test_data.h"
#include "tools/unitsim/testing/udp_client.h"
#include "tools/unitsim/testing/unitsim_child.h"

namespace {

using namespace unitsim::testing;
namespace fs = std::filesystem;

// Drives the real program from outside: each test writes a units file or passes options, starts
// unitsim through the fixture, sends datagrams and compares the replies as hex text. The fixture
// picks the ports and waits for the ready file, so no request is sent before the sockets are
// bound. Where silence is expected, the test waits for an answer and requires that none comes. The
// last test repeats the reading with an independent SNMP client.
const char* const snmpget = "/usr/bin/snmpget";

// The lengths inside are fixed, so mac_hex must be six bytes, in upper case with single spaces as
// hex_text writes them. The outer length 2E is 46, which with its two header bytes makes an answer
// of 48 bytes.
std::string probe_answer_from(const std::string& mac_hex) {
  return "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
         "06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 " +
         mac_hex;
}

class SearchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A simulator still up must end with status 0 when told to, so each test also checks the
    // shutdown. A test that has already ended it skips this.
    if (sim_.running()) {
      EXPECT_EQ(sim_.terminate(), 0);
    }
  }

  // Starts unitsim with this units file (if any) and `args`, on random
  // ports, trying others while they are taken.
  void start(const std::string& units, const std::vector<std::string>& args = {}) {
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> bases(2000, 3200);
    std::uniform_int_distribution<int> udp_ports(12000, 19999);
    std::vector<std::string> line;
    if (!units.empty()) {
      // The stream is a temporary, closed at the end of the statement, so the file is complete
      // before unitsim is spawned.
      std::ofstream(units_file_) << units;
    }
    for (int attempt = 0; attempt < 30; ++attempt) {
      // Base ports are multiples of ten from 20000 to 32000. The three UDP ports are neighbours,
      // from 12000 up to at most 20001, and cannot clash with the base ports, as TCP and UDP ports
      // are separate.
      base_ = bases(generator) * 10;
      snmp_port_ = udp_ports(generator);
      wake_port_ = snmp_port_ + 1;
      rip_port_ = snmp_port_ + 2;
      // A test may start unitsim more than once. A ready file left by an earlier run would pass
      // for this one's.
      fs::remove(ready_file_);
      line = {"--jobs", jobs_, "--ready-file", ready_file_, "--base-port", std::to_string(base_),
              "--snmp-port", std::to_string(snmp_port_), "--wake-port", std::to_string(wake_port_),
              "--rip-port", std::to_string(rip_port_)};
      if (!units.empty()) line.insert(line.end(), {"--units-file", units_file_});
      line.insert(line.end(), args.begin(), args.end());
      sim_.spawn(line);
      // An early exit ends the wait too, so a taken port costs one attempt and not the whole
      // timeout. A fatal failure here only leaves this function, which is why callers wrap it in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(wait_until([&] { return fs::exists(ready_file_) || sim_.exited().has_value(); }))
          << "unitsim never got ready";
      if (fs::exists(ready_file_)) return;
      // Only a failure to bind is worth another try with other ports; any other exit status fails
      // the test.
      ASSERT_EQ(*sim_.exited(), exit_bind) << "unitsim failed to start";
    }
    FAIL() << "no free ports found";
  }

  // The answers to `request` sent to a unit's address: `expected` of them,
  // and any more (see receive_all).
  std::vector<datagram> ask(const std::string& address, std::string_view request, std::size_t expected = 1) {
    // Each question has a client of its own, so late answers to an earlier one are not counted
    // here.
    udp_client client;
    client.send(address, snmp_port_, hex(request));
    return client.receive_all(expected);
  }

  std::string snmp_from(const std::string& address) const { return address + ":" + std::to_string(snmp_port_); }

  // Declared before the paths, whose initializers call it. Members are destroyed in reverse order,
  // so sim_ goes first and the scratch directory outlasts it.
  plat::testing::temp_machine machine_;
  std::string jobs_ = machine_.scratch() + "/jobs";
  std::string ready_file_ = machine_.scratch() + "/ready";
  std::string units_file_ = machine_.scratch() + "/units";
  int base_ = 0;
  int snmp_port_ = 0;
  int wake_port_ = 0;
  int rip_port_ = 0;
  unitsim_process sim_;
};

// The low three bytes of the first address, 01-E2-40, are 123456, and 123456 / 8 = 15432 fits the
// serial "015432" expected below. The second, with the bits of each byte reversed, is
// 02-7E-C1-00-00-08, and 8 / 8 = 1. Its description is a single space, to show that blanks survive
// the units file.
constexpr const char* two_units =
    "# two units on loopback addresses\n"
    "unit address=127.0.0.2 mac=02-7E-C1-01-E2-40 ports=1 name=Lab-A description=\"pravin 1000\"\n"
    "unit address=127.0.0.3 mac=40-7E-83-00-00-10 ports=1 name=Card-B description=\" \"\n";

TEST_F(SearchTest, EachUnitAnswersTheProbeFromItsOwnAddress) {
  ASSERT_NO_FATAL_FAILURE(start(two_units));
  const struct {
    const char* address;
    const char* mac;
  } cases[] = {{"127.0.0.2", "02 7E C1 01 E2 40"}, {"127.0.0.3", "40 7E 83 00 00 10"}};
  for (const auto& c : cases) {
    const auto answers = ask(c.address, probe_request);
    ASSERT_EQ(answers.size(), 1u) << c.address;
    // Sender address and port are both compared: an answer from the right unit but another port
    // would fail.
    EXPECT_EQ(answers[0].from, snmp_from(c.address));
    EXPECT_EQ(hex_text(answers[0].data), probe_answer_from(c.mac));
  }
}

TEST_F(SearchTest, ABroadcastIsAnsweredByEveryUnitOnce) {
  ASSERT_NO_FATAL_FAILURE(start(two_units));
  udp_client client;
  client.send("127.255.255.255", snmp_port_, hex(probe_request));
  std::map<std::string, std::string> answers;
  for (const auto& d : client.receive_all(2)) {
    // A second answer from the same unit fails to insert. The map alone would hide it, since it
    // keeps one entry for each sender.
    EXPECT_TRUE(answers.emplace(d.from, hex_text(d.data)).second) << "twice from " << d.from;
  }
  const std::map<std::string, std::string> expected = {
      {snmp_from("127.0.0.2"), probe_answer_from("02 7E C1 01 E2 40")},
      {snmp_from("127.0.0.3"), probe_answer_from("40 7E 83 00 00 10")}};
  EXPECT_EQ(answers, expected);
}

TEST_F(SearchTest, EightHundredUnitsAnswerABroadcastAtOnce) {
  std::vector<std::string> addresses;
  std::string units;
  for (int i = 0; i < 800; ++i) {
    addresses.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
    units += "unit address=" + addresses.back() + " ports=1\n";
  }
  udp_client client;
  // Room for the whole burst, as the workstation has.
  if (!client.set_receive_buffer(8 << 20)) GTEST_SKIP() << "cannot enlarge the receive buffer";
  ASSERT_NO_FATAL_FAILURE(start(units, {"-q"}));
  std::set<std::string> expected;
  for (const auto& address : addresses) expected.insert(snmp_from(address));
  client.send("127.255.255.255", snmp_port_, hex(probe_request));
  std::set<std::string> from;
  // Counted beside the set, because a set swallows duplicates: 800 senders and 800 datagrams
  // together mean one answer each.
  std::size_t count = 0;
  for (const auto& d : client.receive_all(expected.size())) {
    ++count;
    from.insert(d.from);
    EXPECT_EQ(d.data.size(), 48u);
  }
  EXPECT_EQ(from, expected);
  EXPECT_EQ(count, expected.size());
}

TEST_F(SearchTest, AnswersSpreadOverTheTimeAsked) {
  ASSERT_NO_FATAL_FAILURE(start(two_units, {"--answer-spread", "1000"}));
  udp_client client;
  // Taken before the request leaves, so the measured time can only be longer than the simulator's
  // own wait.
  const auto sent = steady::now();
  client.send("127.255.255.255", snmp_port_, hex(probe_request));
  const auto first = client.receive();
  const auto second = client.receive();
  const auto second_at = steady::now();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->from, second->from);
  // The second of two is due half-way.
  EXPECT_GE(second_at - sent, 480ms);
}

TEST_F(SearchTest, UnicastRequestsAreAnsweredAtOnceWhileABroadcastIsSpread) {
  // The broadcast's second answer is due half an hour on, far later than
  // the test takes however slowly it runs.
  ASSERT_NO_FATAL_FAILURE(start(two_units, {"--answer-spread", "3600000"}));
  udp_client broadcaster;
  broadcaster.send("127.255.255.255", snmp_port_, hex(probe_request));
  const auto first = broadcaster.receive();
  ASSERT_TRUE(first);
  // The unit that has not answered the broadcast yet is the telling one to ask, since its own
  // answer is still queued.
  const std::string last = first->from == snmp_from("127.0.0.2") ? "127.0.0.3" : "127.0.0.2";
  const auto answers = ask(last, probe_request);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].from, snmp_from(last));
  // A wait of 0 ms only looks at what has already arrived. The test then ends with that answer
  // still queued, so TearDown also covers stopping with a timer pending.
  EXPECT_FALSE(broadcaster.receive(0ms)) << "the broadcast's second answer came before its time";
}

TEST_F(SearchTest, TheOtherVariablesReadAsTheWorkstationExpects) {
  // The third unit sets its serial and base port itself. Its serial is not the one its hardware
  // address would give, so the value must come from the setting.
  ASSERT_NO_FATAL_FAILURE(start(std::string(two_units) + "unit address=127.0.0.4 mac=00-11-22-33-44-55 "
                                                         "serial=123456 base=9100 ports=1 name=Other\n"));
  // Whole answers are compared, so the nested lengths are checked along with the values. For
  // base=9100 the value is 00 00 23 8C: 0x238C = 9100, sent in four bytes.
  const struct {
    const char* address;
    std::string_view request;
    std::string answer;
  } cases[] = {
      {"127.0.0.2", description_request,
       "30 31 02 01 00 04 06 70 75 62 6C 69 63 A2 24 02 01 00 02 01 00 02 01 00 30 19 30 17 "
       "06 08 2B 06 01 02 01 01 01 00 04 0B 70 72 61 76 69 6E 20 31 30 30 30"},
      {"127.0.0.3", description_request,
       "30 27 02 01 00 04 06 70 75 62 6C 69 63 A2 1A 02 01 00 02 01 00 02 01 00 30 0F 30 0D "
       "06 08 2B 06 01 02 01 01 01 00 04 01 20"},
      {"127.0.0.2", serial_request,
       "30 30 02 01 00 04 06 70 75 62 6C 69 63 A2 23 02 01 00 02 01 00 02 01 00 30 18 30 16 "
       "06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 04 06 30 31 35 34 33 32"},
      // Bits reversed: 40-7E-83-00-00-10 is serial 1.
      {"127.0.0.3", serial_request,
       "30 30 02 01 00 04 06 70 75 62 6C 69 63 A2 23 02 01 00 02 01 00 02 01 00 30 18 30 16 "
       "06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 04 06 30 30 30 30 30 31"},
      {"127.0.0.4", serial_request,
       "30 30 02 01 00 04 06 70 75 62 6C 69 63 A2 23 02 01 00 02 01 00 02 01 00 30 18 30 16 "
       "06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 04 06 31 32 33 34 35 36"},
      {"127.0.0.4", base_port_request,
       "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
       "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 02 04 00 00 23 8C"},
      {"127.0.0.2", name_request,
       "30 2F 02 01 00 04 06 70 75 62 6C 69 63 A2 22 02 01 00 02 01 00 02 01 00 30 17 30 15 "
       "06 0C 2B 06 01 04 01 99 11 01 01 03 02 00 04 05 4C 61 62 2D 41"},
  };
  for (const auto& c : cases) {
    const auto answers = ask(c.address, c.request);
    ASSERT_EQ(answers.size(), 1u) << c.address << " " << c.request;
    EXPECT_EQ(answers[0].from, snmp_from(c.address));
    EXPECT_EQ(hex_text(answers[0].data), c.answer) << c.address;
  }
  // The base port of the units without base=: --base-port.
  const auto answers = ask("127.0.0.2", base_port_request);
  ASSERT_EQ(answers.size(), 1u);
  char port[16];
  // Two bytes are enough, as base_ is at most 32000: 20000 is 0x4E20 and gives "4E 20". The two
  // zero bytes before them are in the text below.
  std::snprintf(port, sizeof port, "%02X %02X", base_ >> 8, base_ & 0xff);
  EXPECT_EQ(hex_text(answers[0].data),
            "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
            "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 02 04 00 00 " +
                std::string(port));
}

TEST_F(SearchTest, FaultyUnitsMisbehaveOnTheWire) {
  // No unit here has a mac, so the addresses are those that unitsim assigns; the first ends in
  // 00-00-08.
  ASSERT_NO_FATAL_FAILURE(start(
      "unit address=127.0.0.2 ports=1 faults=twice\n"
      "unit address=127.0.0.3 ports=1 faults=silent\n"
      "unit address=127.0.0.4 ports=1 faults=long-form,truncated\n"
      "unit address=127.0.0.5 ports=1 faults=community=xyz123\n"));
  const std::string answer = probe_answer_from("02 7E C1 00 00 08");
  auto answers = ask("127.0.0.2", probe_request, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(hex_text(answers[0].data), answer);
  EXPECT_EQ(hex_text(answers[1].data), answer);

  // Zero answers are expected, so receive_all has nothing to count up to and only collects what
  // should not have come.
  EXPECT_TRUE(ask("127.0.0.3", probe_request, 0).empty());
  // This unit takes the community xyz123, while the probe carries "public".
  EXPECT_TRUE(ask("127.0.0.5", probe_request, 0).empty());

  answers = ask("127.0.0.4", probe_request);
  ASSERT_EQ(answers.size(), 1u);
  // 49 bytes with the long-form length, of which the first 24 are sent.
  EXPECT_EQ(hex_text(answers[0].data),
            "30 81 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01");

  // A broadcast: the ones that answer, as they do.
  udp_client client;
  client.send("127.255.255.255", snmp_port_, hex(probe_request));
  // A multiset keeps both answers of the unit that sends twice. Three datagrams are expected from
  // four units: two, none, one and none.
  std::multiset<std::string> from;
  for (const auto& d : client.receive_all(3)) from.insert(d.from);
  EXPECT_EQ(from, (std::multiset<std::string>{snmp_from("127.0.0.2"), snmp_from("127.0.0.2"),
                                              snmp_from("127.0.0.4")}));
}

TEST_F(SearchTest, WakeUpsAreTakenAndNotAnswered) {
  ASSERT_NO_FATAL_FAILURE(start(two_units));
  udp_client client;
  // Only a connected UDP socket is told of an ICMP port unreachable. Without this the test could
  // not tell a port that takes wake-ups in silence from a closed one.
  ASSERT_NO_FATAL_FAILURE(client.connect("127.0.0.2", wake_port_));
  client.send("127.0.0.2", wake_port_, bytes(100, 0));
  // A port that nobody listens on would show as ECONNREFUSED here.
  EXPECT_FALSE(client.receive(300ms));
  EXPECT_EQ(client.error(), 0) << std::strerror(client.error());

  // Broadcast too; then the units answer as before.
  udp_client broadcaster;
  // Sent from an unconnected client, since a connected socket drops datagrams from other peers and
  // would miss an answer from a unit's own address.
  broadcaster.send("127.255.255.255", wake_port_, bytes(100, 0));
  EXPECT_TRUE(broadcaster.receive_all(0).empty());
  EXPECT_EQ(ask("127.0.0.2", probe_request).size(), 1u);
  EXPECT_TRUE(sim_.running());
}

TEST_F(SearchTest, AnswersOnlyTheCommunityItWasGiven) {
  ASSERT_NO_FATAL_FAILURE(start("unit address=127.0.0.2 ports=1\n", {"--community", "xyz123"}));
  // The usual probe says "public", which no longer matches. The same question is then asked with
  // the right community, so the silence is not just a dead simulator.
  EXPECT_TRUE(ask("127.0.0.2", probe_request, 0).empty());
  // xyz123 is as long as "public", six bytes, so the length bytes stay those of the usual probe.
  const auto answers = ask("127.0.0.2",
                           "30 28 02 01 00 04 06 78 79 7A 31 32 33 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
                           "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(hex_text(answers[0].data),
            "30 2E 02 01 00 04 06 78 79 7A 31 32 33 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
            "06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 02 7E C1 00 00 08");
}

TEST_F(SearchTest, UnitsOfTheCommandLineAnswerWithSnmp) {
  ASSERT_NO_FATAL_FAILURE(start("", {"--unit", "127.0.0.2::1", "--unit", "127.0.0.3::1", "--snmp"}));
  auto answers = ask("127.0.0.3", probe_request);
  ASSERT_EQ(answers.size(), 1u);
  // The second unit's address ends in 00-00-10, which is 16, one step of 8 after the first unit's
  // 00-00-08.
  EXPECT_EQ(hex_text(answers[0].data), probe_answer_from("02 7E C1 00 00 10"));
  answers = ask("127.0.0.3", name_request);
  ASSERT_EQ(answers.size(), 1u);
  // "Unit-2"
  EXPECT_EQ(hex_text(answers[0].data).substr(hex_text(answers[0].data).size() - 23), "04 06 55 6E 69 74 2D 32");
  answers = ask("127.0.0.2", description_request);
  ASSERT_EQ(answers.size(), 1u);
  // "Print Server"
  EXPECT_NE(hex_text(answers[0].data).find("04 0C 50 72 69 6E 74 20 53 65 72 76 65 72"), std::string::npos);
}

TEST_F(SearchTest, WithoutSnmpNothingListensOnUdp) {
  // The same kind of unit as in the test above but without --snmp, so that option is the only
  // thing that opens the port.
  ASSERT_NO_FATAL_FAILURE(start("", {"--unit", "127.0.0.2::1"}));
  udp_client client;
  ASSERT_NO_FATAL_FAILURE(client.connect("127.0.0.2", snmp_port_));
  client.send("127.0.0.2", snmp_port_, hex(probe_request));
  EXPECT_FALSE(client.receive(1s));
  // The refusal shows that no socket is bound; silence alone would also fit a simulator that
  // ignores the request.
  EXPECT_EQ(client.error(), ECONNREFUSED);
}

TEST_F(SearchTest, RouterAnswersRipRequestsOfAnyVersion) {
  const struct {
    const char* router;
    const char* source;
    std::string answer;
  } cases[] = {
      {"router version=1 routes=10.231.2.0/1,10.231.3.0/2 address=127.0.0.9", "127.0.0.9",
       "02 01 00 00 "
       "00 02 00 00 0A E7 02 00 00 00 00 00 00 00 00 00 00 00 00 01 "
       "00 02 00 00 0A E7 03 00 00 00 00 00 00 00 00 00 00 00 00 02"},
      {"router version=2 routes=10.231.2.0/255.255.255.0/1", "127.0.0.1",
       "02 02 00 00 00 02 00 00 0A E7 02 00 FF FF FF 00 00 00 00 00 00 00 00 01"},
  };
  // Both versions are asked of each router and get the same answer: the version sent back is the
  // router's, not the request's.
  const char* requests[] = {
      "01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10",
      "01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.router);
    ASSERT_NO_FATAL_FAILURE(start(c.router + std::string("\n")));
    for (const char* request : requests) {
      udp_client client;
      client.send("127.0.0.1", rip_port_, hex(request));
      const auto answers = client.receive_all(1);
      ASSERT_EQ(answers.size(), 1u) << request;
      EXPECT_EQ(answers[0].from, c.source + std::string(":") + std::to_string(rip_port_));
      EXPECT_EQ(hex_text(answers[0].data), c.answer);
    }
    // Responses are not requests.
    udp_client client;
    // The router's own answer is sent back to it. If it took responses for requests, two such
    // routers could answer each other without end.
    client.send("127.0.0.1", rip_port_, hex(c.answer));
    EXPECT_TRUE(client.receive_all(0).empty());
    // The next case starts unitsim again with the same process object and files, so this run must
    // be over first.
    ASSERT_EQ(sim_.terminate(), 0);
  }
}

TEST_F(SearchTest, SnmpgetReadsTheVariables) {
  if (!fs::exists(snmpget)) GTEST_SKIP() << snmpget << " is missing (Debian package snmp)";
  ASSERT_NO_FATAL_FAILURE(start(std::string(two_units) + "unit address=127.0.0.4 mac=02-7E-C1-00-00-18 ports=1 "
                                                         "faults=no-port\n"));
  const std::string out = machine_.scratch() + "/snmpget.out";
  const std::string err = machine_.scratch() + "/snmpget.err";
  auto run = [&](const std::string& address, const std::vector<std::string>& names) -> std::string {
    // The empty -m loads no MIB files and -On prints numeric names, so the output does not depend
    // on what the machine has installed. With one retry after 2 seconds a lost answer cannot hang
    // the test.
    std::vector<std::string> args = {"-v1", "-c", "public", "-m", "", "-On", "-r", "1", "-t", "2",
                                     address + ":" + std::to_string(snmp_port_)};
    args.insert(args.end(), names.begin(), names.end());
    // A process object of its own, so sim_ goes on serving while snmpget runs.
    unitsim_process program;
    program.spawn_program(snmpget, args, out, err);
    const auto status = program.wait();
    EXPECT_TRUE(status.has_value()) << "snmpget did not end";
    // Values go to standard output and errors to standard error; both are returned, so one search
    // finds either.
    return read_whole(out) + read_whole(err);
  };

  const std::string got = run("127.0.0.2", {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.2.1.6.1", "1.3.6.1.4.1.3217.1.1.2.7.0",
                                            "1.3.6.1.4.1.3217.1.1.4.5.0", "1.3.6.1.4.1.3217.1.1.3.2.0"});
  // The hex line has no newline at its end, as snmpget prints a space after the last byte. The
  // base port is the random one of this run.
  for (const std::string& line : {std::string(".1.3.6.1.2.1.1.1.0 = STRING: \"pravin 1000\"\n"),
                                  std::string(".1.3.6.1.2.1.2.2.1.6.1 = Hex-STRING: 02 7E C1 01 E2 40"),
                                  std::string(".1.3.6.1.4.1.3217.1.1.2.7.0 = STRING: \"015432\"\n"),
                                  ".1.3.6.1.4.1.3217.1.1.4.5.0 = INTEGER: " + std::to_string(base_) + "\n",
                                  std::string(".1.3.6.1.4.1.3217.1.1.3.2.0 = STRING: \"Lab-A\"\n")}) {
    EXPECT_NE(got.find(line), std::string::npos) << "missing: " << line << "in:\n" << got;
  }

  const std::string card = run("127.0.0.3", {"1.3.6.1.2.1.1.1.0"});
  EXPECT_NE(card.find(".1.3.6.1.2.1.1.1.0 = STRING: \" \"\n"), std::string::npos) << card;

  // A unit without the variable: net-snmp reports noSuchName for it.
  const std::string missing = run("127.0.0.4", {"1.3.6.1.2.1.2.2.1.6.1", "1.3.6.1.4.1.3217.1.1.4.5.0"});
  EXPECT_NE(missing.find("noSuchName"), std::string::npos) << missing;
  EXPECT_NE(missing.find("1.3.6.1.4.1.3217.1.1.4.5.0"), std::string::npos) << missing;
}

}  // namespace
