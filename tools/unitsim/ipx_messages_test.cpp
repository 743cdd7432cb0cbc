/*
 * Pins the byte layout of the messages, mostly by comparing them with hex text written out by
 * hand. Queries are tried one byte short, one byte long and with a wrong value, and lists and
 * texts at and beyond their limits. Two readings check the encoders from the other side: names are
 * read back out of the SAP responses, and read_description finds the text of a description by
 * itself.
 */
#include "tools/unitsim/ipx_messages.h"

#include <gtest/gtest.h>

#include "tools/unitsim/snmp_test_data.h"
#include "tools/unitsim/testing/ipx_test_data.h"

namespace unitsim::ipx_messages {
namespace {

// PREFIX followed by the number (GCC 12 warns falsely about "text" + string).
std::string numbered(std::string prefix, std::size_t number) {
  prefix += std::to_string(number);
  return prefix;
}

using testing::hex;
using testing::hex_text;

// The last case is a SAP general query, which must not pass for a unit query although it is well
// formed.
TEST(IpxMessages, RecognisesOnlyTheUnitQuery) {
  const struct {
    const char* data;
    bool query;
  } cases[] = {
      {"FF FF C1 00 01 F4", true},
      {"FF FF C1 00 01", false},
      {"FF FF C1 00 01 F4 00", false},
      {"FF FF C1 00 01 F5", false},
      {"00 01 04 14", false},
  };
  for (const auto& c : cases) {
    const bytes data = hex(c.data);
    EXPECT_EQ(is_unit_query(data.data(), data.size()), c.query) << c.data;
  }
}

TEST(IpxMessages, UnitQueryAnswerHoldsSocketsAndName) {
  const struct {
    std::uint16_t tlm;
    std::uint16_t http;
    std::string name;
    const char* expected;
  } cases[] = {
      {0x4001, 0x4002, "Lab-A", "FF FF C1 00 00 00 00 00 00 00 40 01 40 02 4C 61 62 2D 41 00"},
      {0x1234, 0, "U", "FF FF C1 00 00 00 00 00 00 00 12 34 00 00 55 00"},
      // Cut to 19 characters: 34 bytes in all.
      {1, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "FF FF C1 00 00 00 00 00 00 00 00 01 00 02 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_text(unit_query_answer(c.tlm, c.http, c.name)), c.expected) << c.name;
  }
}

TEST(IpxMessages, SapQueryTypeOfGeneralQueriesOnly) {
  const struct {
    const char* data;
    std::optional<std::uint16_t> type;
  } cases[] = {
      {"00 01 04 14", 0x0414}, {"00 01 00 04", 0x0004}, {"00 01 FF FF", 0xFFFF},
      {"00 03 04 14", std::nullopt},  // nearest-server query
      {"00 02 04 14", std::nullopt},  // a response
      {"00 01 04", std::nullopt},      {"00 01 04 14 00", std::nullopt},
  };
  for (const auto& c : cases) {
    const bytes data = hex(c.data);
    EXPECT_EQ(sap_query_type(data.data(), data.size()), c.type) << c.data;
  }
}

// The address is always network 0000ABCD and node 127.0.0.LAST, so that only the parts a test
// varies differ between entries.
sap_entry entry(std::uint16_t type, std::string name, std::uint8_t last, std::uint16_t socket) {
  return {type, std::move(name), {{0, 0, 0xAB, 0xCD}, {0, 0, 127, 0, 0, last}, socket}};
}

TEST(IpxMessages, SapEntriesAreSixtyFourBytes) {
  // The second name is 60 characters long, past the 47 that fit, to test the cut.
  const auto responses = sap_responses({entry(0x0414, "Lab-A", 2, 0x4001), entry(0x0004, std::string(60, 'S'), 9, 0x0451)});
  ASSERT_EQ(responses.size(), 1u);
  const bytes& data = responses[0].data;
  ASSERT_EQ(data.size(), 2u + 2 * 64);
  std::string zeros;
  // "Lab-A" takes 5 of the 48 bytes of the name field, which leaves 43 zeros.
  for (int i = 0; i < 43; ++i) zeros += " 00";
  EXPECT_EQ(hex_text(bytes(data.begin(), data.begin() + 2 + 64)),
            "00 02 04 14 4C 61 62 2D 41" + zeros + " 00 00 AB CD 00 00 7F 00 00 02 40 01 00 01");
  // A name longer than 47 characters keeps its terminating zero.
  EXPECT_EQ(data[2 + 64 + 2 + 46], 'S');
  // Offset 2 skips the response type, 64 the first entry and 2 the service type; 47 is then the
  // last byte of the name field.
  EXPECT_EQ(data[2 + 64 + 2 + 47], 0);
  // The tail of an entry is 14 bytes: network 4, node 6, socket 2 and hops 2. It lies in the right
  // place only if the long name did not overflow its field.
  EXPECT_EQ(hex_text(bytes(data.end() - 14, data.end())), "00 00 AB CD 00 00 7F 00 00 09 04 51 00 01");
}

TEST(IpxMessages, SapResponsesHoldSevenEntriesAtMost) {
  const struct {
    std::size_t entries;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> firsts;
  } cases[] = {
      {0, {}, {}},
      {4, {258}, {0}},
      {7, {450}, {0}},
      {10, {450, 194}, {0, 7}},
      {15, {450, 450, 66}, {0, 7, 14}},
  };
  for (const auto& c : cases) {
    std::vector<sap_entry> entries;
    // Numbered names make the entries distinguishable, so a wrong first_entry shows below.
    for (std::size_t i = 0; i < c.entries; ++i) entries.push_back(entry(0x0414, numbered("U", i), 1, 1));
    const auto responses = sap_responses(entries);
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> firsts;
    for (const auto& r : responses) {
      sizes.push_back(r.data.size());
      firsts.push_back(r.first_entry);
      // The first two bytes are the response type, high byte first.
      EXPECT_EQ(r.data[0] << 8 | r.data[1], 2);
      // The first entry's name is the one at first_entry.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data()) + 4), numbered("U", r.first_entry));
    }
    // A response of n entries has 2 + 64n bytes: ten entries give 450 and 2 + 3 * 64 = 194.
    EXPECT_EQ(sizes, c.sizes) << c.entries << " entries";
    EXPECT_EQ(firsts, c.firsts) << c.entries << " entries";
  }
}

// The offsets follow from the layout: {0, 5} gives 28 + 2 * 5 = 38, and {1, 0} gives 28 + 2 + 2 *
// (0 + 2) = 34. The empty text still has its zero, and the text of 300 characters is cut to 255.
TEST(IpxMessages, DescriptionAnswerPutsTheTextWhereItsLayoutSays) {
  const std::string long_text(300, 'd');
  const struct {
    description_layout layout;
    std::string text;
    std::size_t offset;
  } cases[] = {
      {{0, 0}, "pravin 1000", 28},
      {{0, 5}, "pravin 1000", 38},
      {{2, 1}, "Print Server", 42},
      {{1, 0}, "", 34},
      {{0, 0}, long_text, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("a " + std::to_string(c.layout.a) + " byte27 " + std::to_string(c.layout.byte27));
    const std::string answer = description_answer(c.text, c.layout);
    EXPECT_EQ(c.layout.text_offset(), c.offset);
    EXPECT_EQ(answer[26], c.layout.a);
    EXPECT_EQ(answer[27], c.layout.byte27);
    // Offset, text as cut, and one byte for the closing zero; "pravin 1000" at 28 makes 40 bytes.
    EXPECT_EQ(answer.size(), c.offset + std::min<std::size_t>(c.text.size(), 255) + 1);
    EXPECT_EQ(testing::read_description(answer), c.text.substr(0, 255));
  }
}

}  // namespace
}  // namespace unitsim::ipx_messages
