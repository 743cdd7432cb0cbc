/*
 * Checks the agent from the outside: requests go in as hex text or as built messages, and what
 * comes back is compared byte for byte or after decoding. The first half pins the exact bytes of
 * the answers, healthy and faulty, through answers(), which makes a fresh agent for each call. The
 * second half uses answer_message() to look at the fields of a single answer: several variables,
 * unknown names, walking with get-next, refused sets and the size limit. Nearly all cases start
 * from the unit of lab_a() and change just what they are about.
 */
#include "tools/unitsim/snmp_agent.h"

#include <gtest/gtest.h>

#include "tools/unitsim/snmp_test_data.h"

namespace unitsim {
namespace {

using testing::hex;
using testing::hex_text;

// The expected bytes in the tests are derived from these values, so a change here has to be
// followed there: port 10000 appears as 00 00 27 10, and the serial's six characters as 30 31 35
// 34 33 32.
unit_desc lab_a() {
  unit_desc unit;
  unit.address = "10.0.0.1";
  unit.base_port = 10000;
  unit.mac = {0x02, 0x7e, 0xc1, 0x01, 0xe2, 0x40};
  unit.serial = "015432";
  unit.name = "Lab-A";
  unit.description = "pravin 1000";
  return unit;
}

snmp::message request_of(std::string_view text) {
  const auto bytes = hex(text);
  // Throwing on text that does not decode keeps a typing error in a request from passing as a unit
  // that stays silent.
  auto m = snmp::decode(bytes.data(), bytes.size());
  if (!m) throw std::invalid_argument("bad request in test");
  return *m;
}

// Gives one hex string per datagram, so an empty result means silence and two entries mean that
// the unit answered twice.
std::vector<std::string> answers(const unit_desc& unit, std::string_view request,
                                 const std::string& community = "public") {
  std::vector<std::string> out;
  for (const auto& datagram : snmp_agent(unit, community).answer(request_of(request))) {
    out.push_back(hex_text(datagram));
  }
  return out;
}

// 48 bytes in all: two for the outer tag and length, then 0x2E = 46. The last six are the hardware
// address of lab_a(), and the 04 06 before them is its tag and length.
constexpr std::string_view probe_answer =
    "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
    "06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 02 7E C1 01 E2 40";

TEST(SnmpAgent, AnswersEachSearchRequestInTheMinimalLayout) {
  // A unit whose description is a single blank must send it as a string of length one, 04 01 20,
  // and not as an empty value.
  unit_desc card = lab_a();
  card.description = " ";
  const struct {
    const char* what;
    unit_desc unit;
    std::string_view request;
    std::string_view answer;
  } cases[] = {
      {"probe", lab_a(), testing::probe_request, probe_answer},
      {"description", lab_a(), testing::description_request,
       "30 31 02 01 00 04 06 70 75 62 6C 69 63 A2 24 02 01 00 02 01 00 02 01 00 30 19 30 17 "
       "06 08 2B 06 01 02 01 01 01 00 04 0B 70 72 61 76 69 6E 20 31 30 30 30"},
      {"interface card", card, testing::description_request,
       "30 27 02 01 00 04 06 70 75 62 6C 69 63 A2 1A 02 01 00 02 01 00 02 01 00 30 0F 30 0D "
       "06 08 2B 06 01 02 01 01 01 00 04 01 20"},
      {"serial", lab_a(), testing::serial_request,
       "30 30 02 01 00 04 06 70 75 62 6C 69 63 A2 23 02 01 00 02 01 00 02 01 00 30 18 30 16 "
       "06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 04 06 30 31 35 34 33 32"},
      {"base port", lab_a(), testing::base_port_request,
       "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
       "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 02 04 00 00 27 10"},
      {"name", lab_a(), testing::name_request,
       "30 2F 02 01 00 04 06 70 75 62 6C 69 63 A2 22 02 01 00 02 01 00 02 01 00 30 17 30 15 "
       "06 0C 2B 06 01 04 01 99 11 01 01 03 02 00 04 05 4C 61 62 2D 41"},
  };
  // Comparing whole vectors also checks that exactly one datagram was sent.
  for (const auto& c : cases) {
    EXPECT_EQ(answers(c.unit, c.request), std::vector<std::string>{std::string(c.answer)}) << c.what;
  }
}

// The address starts at byte 42 as long as community, request id and variable name keep their
// encoded lengths. Only the last six bytes may differ between units, whatever the address begins
// with.
TEST(SnmpAgent, ProbeAnswerStartsWithTheFixedBytesThenTheAddress) {
  // What the workstation reads at fixed offsets.
  const std::string fixed =
      "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 06 0A "
      "2B 06 01 02 01 02 02 01 06 01 04 06";
  const struct {
    hardware_address mac;
    std::string tail;
  } cases[] = {{{0x02, 0x7e, 0xc1, 0x00, 0x00, 0x08}, " 02 7E C1 00 00 08"},
               {{0x40, 0x7e, 0x83, 0x80, 0x47, 0x02}, " 40 7E 83 80 47 02"},
               {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, " 00 11 22 33 44 55"}};
  for (const auto& c : cases) {
    unit_desc unit = lab_a();
    unit.mac = c.mac;
    const auto got = answers(unit, testing::probe_request);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], fixed + c.tail);
  }
}

// Each row sets its faults on a fresh unit and gives the complete list of datagrams expected. Hex
// text takes three characters a byte less the final blank, so 24 bytes are 24 * 3 - 1 = 71
// characters. substr(5) drops the "30 2E" at the front, which the long form replaces with 30 81
// 2E. The truncated answer keeps its original length byte 2E although only 24 bytes follow, and
// when it is sent twice both copies are cut.
TEST(SnmpAgent, MisbehavesAsItsFaultsSay) {
  const std::string probe(probe_answer);
  const struct {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*apply)(search_faults&);
    std::string_view request;
    std::vector<std::string> answers;
  } cases[] = {
      {"none", [](search_faults&) {}, testing::probe_request, {probe}},
      {"silent", [](search_faults& f) { f.silent = true; }, testing::probe_request, {}},
      {"twice", [](search_faults& f) { f.twice = true; }, testing::probe_request, {probe, probe}},
      {"error-status", [](search_faults& f) { f.error_status = true; }, testing::probe_request,
       {"30 28 02 01 00 04 06 70 75 62 6C 69 63 A2 1B 02 01 00 02 01 05 02 01 01 30 10 30 0E "
        "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00"}},
      {"long-form", [](search_faults& f) { f.long_form = true; }, testing::probe_request,
       {"30 81 2E" + probe.substr(5)}},
      // 48 bytes cut to 24.
      {"truncated", [](search_faults& f) { f.truncated = true; }, testing::probe_request,
       {probe.substr(0, 24 * 3 - 1)}},
      {"truncated twice", [](search_faults& f) { f.truncated = f.twice = true; }, testing::probe_request,
       {probe.substr(0, 24 * 3 - 1), probe.substr(0, 24 * 3 - 1)}},
      {"no-port", [](search_faults& f) { f.no_port = true; }, testing::base_port_request,
       {"30 2A 02 01 00 04 06 70 75 62 6C 69 63 A2 1D 02 01 00 02 01 02 02 01 01 30 12 30 10 "
        "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 05 00"}},
      {"no-port, other variables", [](search_faults& f) { f.no_port = true; }, testing::probe_request, {probe}},
      {"port-zero", [](search_faults& f) { f.port_zero = true; }, testing::base_port_request,
       {"30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
        "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 02 04 00 00 00 00"}},
      {"another community", [](search_faults& f) { f.community = "xyz123"; }, testing::probe_request, {}},
      {"another community, asked with it", [](search_faults& f) { f.community = "xyz123"; },
       "30 28 02 01 00 04 06 78 79 7A 31 32 33 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
       "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00",
       {"30 2E 02 01 00 04 06 78 79 7A 31 32 33 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
        "06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 02 7E C1 01 E2 40"}},
  };
  for (const auto& c : cases) {
    unit_desc unit = lab_a();
    // The faults have to be set before answers() builds the agent: its constructor copies them and
    // already uses them to choose the community and the port variable.
    c.apply(unit.faults);
    EXPECT_EQ(answers(unit, c.request), c.answers) << c.what;
  }
}

// Goes through the conditions under which answer() returns nothing at all, as opposed to an answer
// carrying an error. The unit names no community in its faults, so the one handed to the agent
// decides: with "xyz123" the usual probe for "public" gets silence and the same probe with
// "xyz123" gets one answer.
TEST(SnmpAgent, AnswersOnlyVersion1RequestsInItsCommunity) {
  // The process's community for units without their own.
  const std::string xyz_probe =
      "30 28 02 01 00 04 06 78 79 7A 31 32 33 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
      "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00";
  EXPECT_EQ(answers(lab_a(), testing::probe_request, "xyz123").size(), 0u);
  ASSERT_EQ(answers(lab_a(), xyz_probe, "xyz123").size(), 1u);

  // From here one decoded request is altered step by step. Each step restores the field changed
  // before it, so that a single thing is wrong at a time.
  auto request = request_of(testing::probe_request);
  const snmp_agent agent(lab_a(), "public");
  request.version = 1;  // 2c
  EXPECT_TRUE(agent.answer(request).empty());
  request.version = 0;
  // An answer coming in must not be answered, and neither must a type outside the three kinds of
  // request.
  for (const std::uint8_t type : {std::uint8_t{snmp::get_response}, std::uint8_t{0xa4}}) {
    request.type = type;
    EXPECT_TRUE(agent.answer(request).empty()) << int(type);
  }
  // The community is compared with its case, so "Public" is not "public".
  request.community = "Public";
  request.type = snmp::get_request;
  EXPECT_TRUE(agent.answer(request).empty());
}

// Takes the answer through encode() and decode(), so the tests that use it see what an asker would
// read from the wire. It throws unless there is exactly one datagram, which makes silence or a
// double answer fail the test at once.
snmp::message answer_message(const snmp_agent& agent, const snmp::message& request) {
  const auto datagrams = agent.answer(request);
  if (datagrams.size() != 1) throw std::runtime_error("expected one answer");
  auto m = snmp::decode(datagrams[0].data(), datagrams[0].size());
  if (!m) throw std::runtime_error("answer does not decode");
  return *m;
}

// Requests carry NULL where the answer will have the value; an error answer brings this NULL back.
snmp::varbind null_of(ber::oid name) { return {std::move(name), ber::tag_null, {}}; }

// The names are asked for in an order other than the agent's sorted one, and the answers must
// follow the order of the request.
TEST(SnmpAgent, AnswersSeveralVariablesAndEchoesTheRequestId) {
  const snmp_agent agent(lab_a(), "public");
  snmp::message request;
  request.community = "public";
  request.varbinds = {null_of(oids::unit_base_port), null_of(oids::sys_descr), null_of(oids::unit_serial),
                      null_of(oids::unit_name), null_of(oids::if_phys_address)};
  // The ids cover zero, a negative number and the largest signed 32-bit value, because the id is
  // encoded as a signed integer of varying length.
  for (const std::int64_t id : {std::int64_t{0}, std::int64_t{1}, std::int64_t{0x12345678}, std::int64_t{-7},
                                std::int64_t{2147483647}}) {
    request.request_id = id;
    const auto answer = answer_message(agent, request);
    EXPECT_EQ(answer.request_id, id);
    EXPECT_EQ(answer.type, snmp::get_response);
    EXPECT_EQ(answer.community, "public");
    EXPECT_EQ(answer.error_status, snmp::no_error);
    // Values are compared as raw contents, so the port must arrive with its two leading zero
    // bytes; the shorter 27 10 would fail.
    const std::vector<snmp::varbind> expected = {
        {oids::unit_base_port, ber::tag_integer, {0x00, 0x00, 0x27, 0x10}},
        {oids::sys_descr, ber::tag_octet_string, {'p', 'r', 'a', 'v', 'i', 'n', ' ', '1', '0', '0', '0'}},
        {oids::unit_serial, ber::tag_octet_string, {'0', '1', '5', '4', '3', '2'}},
        {oids::unit_name, ber::tag_octet_string, {'L', 'a', 'b', '-', 'A'}},
        {oids::if_phys_address, ber::tag_octet_string, {0x02, 0x7e, 0xc1, 0x01, 0xe2, 0x40}},
    };
    EXPECT_EQ(answer.varbinds, expected);
  }
}

// A get needs the exact name: both the name of sys_descr without its final 0 and the one with a
// further 0 are unknown. The index counts from 1 and points at the first name that failed, even
// when the ones before it were found.
TEST(SnmpAgent, UnknownNamesAnswerNoSuchNameAtTheirIndex) {
  unit_desc foreign = lab_a();
  foreign.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  foreign.serial.clear();  // another maker's unit that tells no serial number
  const struct {
    const char* what;
    unit_desc unit;
    std::vector<ber::oid> names;
    std::int64_t index;  // 0: no error
  } cases[] = {
      {"unknown first", lab_a(), {{1, 3, 6, 1, 2, 1, 1, 5, 0}, oids::sys_descr}, 1},
      {"unknown second", lab_a(), {oids::sys_descr, {1, 3, 6, 1, 2, 1, 1, 1}}, 2},
      {"unknown third", lab_a(), {oids::sys_descr, oids::unit_name, {1, 3, 6, 1, 2, 1, 1, 1, 0, 0}}, 3},
      {"serial of a foreign unit", foreign, {oids::if_phys_address, oids::unit_serial}, 2},
      {"probe of a foreign unit", foreign, {oids::if_phys_address}, 0},
  };
  for (const auto& c : cases) {
    snmp::message request;
    request.community = "public";
    request.request_id = 99;
    // Built from the row's names in order, so that position i in the row is index i + 1 in the
    // answer.
    for (const auto& name : c.names) request.varbinds.push_back(null_of(name));
    const auto answer = answer_message(snmp_agent(c.unit, "public"), request);
    EXPECT_EQ(answer.request_id, 99) << c.what;
    EXPECT_EQ(answer.error_status, c.index ? snmp::no_such_name : snmp::no_error) << c.what;
    EXPECT_EQ(answer.error_index, c.index) << c.what;
    // With an error the variables come back as they were asked for.
    if (c.index) {
      EXPECT_EQ(answer.varbinds, request.varbinds) << c.what;
    }
  }
}

// Starts at {1, 3}, a prefix of all the names and therefore sorted before them. Each answer's name
// becomes the next question, as a real walk does. Five steps yield the five variables and the
// sixth asks past the last one, which ends the walk with noSuchName.
TEST(SnmpAgent, GetNextWalksTheVariablesInOrder) {
  const snmp_agent agent(lab_a(), "public");
  snmp::message request;
  request.community = "public";
  request.type = snmp::get_next_request;
  std::vector<ber::oid> walked;
  ber::oid at = {1, 3};
  // The bound of ten keeps an agent that repeats a name from looping forever; the comparison after
  // the loop then fails.
  for (int step = 0; step < 10; ++step) {
    request.varbinds = {null_of(at)};
    const auto answer = answer_message(agent, request);
    if (answer.error_status != snmp::no_error) {
      EXPECT_EQ(answer.error_status, snmp::no_such_name);
      EXPECT_EQ(answer.error_index, 1);
      break;
    }
    at = answer.varbinds.at(0).name;
    walked.push_back(at);
  }
  const std::vector<ber::oid> expected = {oids::sys_descr, oids::if_phys_address, oids::unit_serial,
                                          oids::unit_name, oids::unit_base_port};
  EXPECT_EQ(walked, expected);
}

// Setting a variable that does exist is refused just like an unknown name, and the value the asker
// wanted to write, 'x', comes back unchanged.
TEST(SnmpAgent, SetIsRefusedAndHugeAnswersAreTooBig) {
  const snmp_agent agent(lab_a(), "public");
  snmp::message set;
  set.community = "public";
  set.type = snmp::set_request;
  set.varbinds = {{oids::unit_name, ber::tag_octet_string, {'x'}}};
  auto answer = answer_message(agent, set);
  EXPECT_EQ(answer.error_status, snmp::no_such_name);
  EXPECT_EQ(answer.error_index, 1);
  EXPECT_EQ(answer.varbinds, set.varbinds);

  unit_desc wordy = lab_a();
  wordy.description = std::string(max_text_length, 'w');
  snmp::message request;
  request.community = "public";
  // Asking for the same name six times is allowed, and each copy brings the full description,
  // which takes the answer over max_answer_size. The tooBig answer is small again because it
  // carries the six NULLs of the request, 14 bytes each.
  request.varbinds.assign(6, null_of(oids::sys_descr));
  answer = answer_message(snmp_agent(wordy, "public"), request);
  EXPECT_EQ(answer.error_status, snmp::too_big);
  EXPECT_EQ(answer.error_index, 0);
  EXPECT_EQ(answer.varbinds, request.varbinds);
  // Five of them still fit.
  request.varbinds.resize(5);
  // Together with the six above, this pins the limit from both sides.
  EXPECT_EQ(answer_message(snmp_agent(wordy, "public"), request).error_status, snmp::no_error);
}

}  // namespace
}  // namespace unitsim
