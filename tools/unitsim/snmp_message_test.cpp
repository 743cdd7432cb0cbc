/*
 * Checks decode() and encode() without an agent in between. Known requests must decode to the
 * expected struct, broken or shortened ones must be refused, and encoded messages must match known
 * bytes and decode to what they were made from. Decoding goes through decode_exact(), so that the
 * tests of cut messages can also bring reads past the end to light.
 */
#include "tools/unitsim/snmp_message.h"

#include <gtest/gtest.h>

#include "tools/unitsim/snmp_agent.h"
#include "tools/unitsim/snmp_test_data.h"

namespace unitsim::snmp {
namespace {

using testing::hex;
using testing::hex_text;

// The probe with every length in long form, and the NULL's too.
constexpr std::string_view long_form_probe =
    "30 81 32 02 81 01 00 04 81 06 70 75 62 6C 69 63 A0 81 22 02 81 01 00 02 81 01 00 02 81 01 00 "
    "30 81 13 30 81 10 06 81 0A 2B 06 01 02 01 02 02 01 06 01 05 81 00";
// All five variables at once, request-id 0x12345678, community xyz123.
constexpr std::string_view five_variables =
    "30 6F 02 01 00 04 06 78 79 7A 31 32 33 A0 62 02 04 12 34 56 78 02 01 00 02 01 00 30 54 "
    "30 0C 06 08 2B 06 01 02 01 01 01 00 05 00 "
    "30 0E 06 0A 2B 06 01 02 01 02 02 01 06 01 05 00 "
    "30 10 06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 05 00 "
    "30 10 06 0C 2B 06 01 04 01 99 11 01 01 03 02 00 05 00 "
    "30 10 06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 05 00";
// An answer has the same layout as a request apart from its type and value, so it serves both as
// input to decode() and as the expected output of encode().
constexpr std::string_view probe_answer =
    "30 2E 02 01 00 04 06 70 75 62 6C 69 63 A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 "
    "06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 02 7E C1 01 E2 40";

// Decodes from a heap block of exactly the message's size.
std::optional<message> decode_exact(const ber::bytes& bytes) {
  // The caller's vector may have spare room behind its last byte, where a memory checker would not
  // notice a read too far. A fresh copy ends where the message ends.
  const ber::bytes copy(bytes);
  return decode(copy.empty() ? nullptr : copy.data(), copy.size());
}

varbind null_of(ber::oid name) { return {std::move(name), ber::tag_null, {}}; }

// The defaults of message already describe version 1, a get request, id 0 and no error, so just
// the community and the name are filled in. The long-form probe must give the same struct as the
// plain one: how a length is written leaves no trace in the result.
TEST(SnmpMessage, DecodesTheSearchRequests) {
  const struct {
    std::string_view request;
    ber::oid name;
  } cases[] = {
      {testing::probe_request, oids::if_phys_address},
      {testing::description_request, oids::sys_descr},
      {testing::serial_request, oids::unit_serial},
      {testing::base_port_request, oids::unit_base_port},
      {testing::name_request, oids::unit_name},
      {long_form_probe, oids::if_phys_address},
  };
  for (const auto& c : cases) {
    const auto m = decode_exact(hex(c.request));
    ASSERT_TRUE(m) << c.request;
    message expected;
    expected.community = "public";
    expected.varbinds = {null_of(c.name)};
    EXPECT_EQ(*m, expected) << c.request;
  }
}

TEST(SnmpMessage, DecodesSeveralVariablesAndAnyRequestId) {
  const auto m = decode_exact(hex(five_variables));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->community, "xyz123");
  EXPECT_EQ(m->request_id, 0x12345678);
  EXPECT_EQ(m->type, get_request);
  const std::vector<varbind> expected = {null_of(oids::sys_descr), null_of(oids::if_phys_address),
                                         null_of(oids::unit_serial), null_of(oids::unit_name),
                                         null_of(oids::unit_base_port)};
  EXPECT_EQ(m->varbinds, expected);

  // Negative request-ids, other versions and other PDUs decode too; what
  // to do with them is the agent's business.
  auto bytes = hex(testing::probe_request);
  // Offsets into the probe: byte 4 is the version's content, byte 13 the tag of the PDU and byte
  // 17 the content of the request id. Each is replaced by another single byte, so no length has to
  // change.
  bytes[4] = 0x01;  // version 2c
  bytes[13] = get_next_request;
  bytes[17] = 0xfe;  // request-id -2
  const auto other = decode_exact(bytes);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->version, 1);
  EXPECT_EQ(other->type, get_next_request);
  EXPECT_EQ(other->request_id, -2);
}

// Only the length in the outer element counts, so the three extra bytes do not matter here, while
// a stray byte inside the message does.
TEST(SnmpMessage, IgnoresBytesAfterTheMessage) {
  auto bytes = hex(testing::probe_request);
  bytes.insert(bytes.end(), {0x00, 0x00, 0xff});
  EXPECT_TRUE(decode_exact(bytes));
}

// Each row breaks one thing. Text positions are three characters a byte, so substr(14) continues
// after the first five bytes, and position 39 is the tag of the PDU, byte 13. Where a row adds or
// removes bytes, the lengths around them are adjusted too (0x28 becomes 0x29 for one stray byte),
// so that the refusal comes from the fault named and not from a wrong length.
TEST(SnmpMessage, RefusesWhatIsNotARequest) {
  const std::string probe(testing::probe_request);
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"31 28" + probe.substr(5), "outer tag not SEQUENCE"},
      {"30 28 04 01 00" + probe.substr(14), "version not INTEGER"},
      {"30 28 02 01 00 02 06" + probe.substr(20), "community not OCTET STRING"},
      {probe.substr(0, 39) + "A4" + probe.substr(41), "trap PDU"},
      {probe.substr(0, 39) + "A5" + probe.substr(41), "unknown PDU"},
      {"30 29 02 01 00 04 06 70 75 62 6C 69 63 A0 1C 02 01 00 02 01 00 02 01 00 30 11 30 0F "
       "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00 00",
       "varbind with a stray byte"},
      {"30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 00 02 01 00 02 01 00 30 0E 30 0C "
       "06 0A 2B 06 01 02 01 02 02 01 06 01",
       "varbind without value"},
      {"30 28 02 01 00 04 06 70 75 62 6C 69 63 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
       "04 0A 2B 06 01 02 01 02 02 01 06 01 05 00",
       "name not OID"},
      {"30 28 02 01 00 04 06 70 75 62 6C 69 63 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
       "06 0A 2B 06 01 02 01 02 02 01 06 81 05 00",
       "OID cut in a subidentifier"},
      {"30 18 02 01 00 04 06 70 75 62 6C 69 63 A0 0B 02 01 00 02 01 00 02 01 00 05 00", "no varbind list"},
      {"30 1A 02 01 00 04 06 70 75 62 6C 69 63 A0 0D 02 01 00 02 01 00 02 01 00 30 00 05 00",
       "stray element in the PDU"},
      {"30 17 02 01 00 04 06 70 75 62 6C 69 63 A0 0A 02 01 00 02 01 00 02 01 00 30 00",
       "PDU shorter than its elements"},
      {"30 0D 02 01 00 04 06 70 75 62 6C 69 63 A0 00", "empty PDU"},
      {"30 16 02 01 00 04 06 70 75 62 6C 69 63 A0 09 02 01 00 02 01 00 02 01 00", "no list at all"},
      {"30 20 02 09 00 00 00 00 00 00 00 00 00 04 06 70 75 62 6C 69 63 A0 0B 02 01 00 02 01 00 02 01 00 30 00",
       "version of nine bytes"},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_exact(hex(c.bytes))) << c.why << ": " << c.bytes;
  // The shape the broken ones started from: no variables at all is fine.
  EXPECT_TRUE(decode_exact(hex("30 18 02 01 00 04 06 70 75 62 6C 69 63 A0 0B 02 01 00 02 01 00 02 01 00 30 00")));
}

// The outer length promises more bytes than any cut leaves, so even a cut that falls between two
// elements must be refused.
TEST(SnmpMessage, EveryCutIsRefusedAndNothingIsReadPastIt) {
  const std::string_view messages[] = {testing::probe_request, testing::description_request,
                                       testing::serial_request, testing::base_port_request,
                                       testing::name_request, long_form_probe, five_variables, probe_answer};
  for (const auto text : messages) {
    const auto whole = hex(text);
    // Without this a message that never decodes would pass all the cuts below.
    ASSERT_TRUE(decode_exact(whole)) << text;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const ber::bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(decode_exact(cut)) << "cut at " << length << ": " << text;
    }
  }
}

// The short form writes the outer length 46 as 2E, the long form as 81 2E; substr(5) skips the "30
// 2E" to compare the rest unchanged.
TEST(SnmpMessage, EncodesShortFormAndLongFormOuterLength) {
  message m;
  m.community = "public";
  m.type = get_response;
  m.varbinds = {{oids::if_phys_address, ber::tag_octet_string, {0x02, 0x7e, 0xc1, 0x01, 0xe2, 0x40}}};
  EXPECT_EQ(hex_text(encode(m)), probe_answer);
  // Only the outer length changes.
  const auto long_form = encode(m, ber::length_form::long_form);
  EXPECT_EQ(hex_text(long_form), "30 81 2E" + std::string(probe_answer.substr(5)));
  EXPECT_EQ(decode_exact(long_form), m);
}

// Picks values at the edges of the encoding: 200 and 300 bytes need one and two length bytes after
// the long-form marker, the request id is negative, and 4294967295 is the largest 32-bit part of a
// name and takes five bytes. The port 65535 is stored as 00 00 FF FF, one byte more than needed,
// and must keep that padding to compare equal.
TEST(SnmpMessage, WhatIsEncodedDecodesTheSame) {
  message m;
  m.community = std::string(200, 'c');  // long-form lengths inside
  m.type = get_response;
  m.request_id = -123456789;
  m.error_status = gen_err;
  m.error_index = 3;
  m.varbinds = {{oids::sys_descr, ber::tag_octet_string, ber::bytes(300, 'd')},
                {oids::unit_base_port, ber::tag_integer, ber::integer_contents(65535, 4)},
                {{1, 3, 6, 1, 4, 1, 4294967295U}, ber::tag_null, {}}};
  const auto bytes = encode(m);
  EXPECT_EQ(decode_exact(bytes), m);
  // Repeats the cuts for a message with long-form lengths inside, where a cut can also fall within
  // a length itself.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_exact(ber::bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))))
        << length;
  }
}

}  // namespace
}  // namespace unitsim::snmp
