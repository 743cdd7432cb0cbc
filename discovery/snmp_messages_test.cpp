/*
 * Checks the SNMP requests byte for byte against hex text, and the answer readers against
 * datagrams that are altered or cut short. Expected messages are written with their community name
 * in the middle, so that the layout can be read off the strings.
 */
#include "discovery/snmp_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const community_name PUBLIC{{'p', 'u', 'b', 'l', 'i', 'c'}};

// Takes two digits and skips one separator per byte, hence the step of 3. Joined pieces must
// therefore each end in a blank, or the digits after the joint would be read out of step.
std::vector<BYTE> hex(const std::string& text) {
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) bytes.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

const std::string COMMUNITY_HEX = "70 75 62 6C 69 63 ";

TEST(SnmpMessages, RequestsAreTheFixedBytes) {
  BYTE probe[PROBE_LENGTH];
  build_probe(PUBLIC, probe);
  EXPECT_EQ(std::vector<BYTE>(probe, probe + PROBE_LENGTH),
            hex("30 28 02 01 00 04 06 " + COMMUNITY_HEX +
                "A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E 06 0A 2B 06 01 02 01 02 02 01 06 01 05 00 "));
  BYTE query[PRIVATE_QUERY_LENGTH];
  build_private_query(PUBLIC, BASE_PORT, query);
  EXPECT_EQ(std::vector<BYTE>(query, query + PRIVATE_QUERY_LENGTH),
            hex("30 2A 02 01 00 04 06 " + COMMUNITY_HEX +
                "A0 1D 02 01 00 02 01 00 02 01 00 30 12 30 10 06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 05 00 "));
  BYTE description[DESCRIPTION_QUERY_LENGTH];
  build_description_query(PUBLIC, description);
  EXPECT_EQ(std::vector<BYTE>(description, description + DESCRIPTION_QUERY_LENGTH),
            hex("30 26 02 01 00 04 06 " + COMMUNITY_HEX +
                "A0 19 02 01 00 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00 "));
}

std::vector<BYTE> probe_answer() {
  return hex("30 2E 02 01 00 04 06 " + COMMUNITY_HEX +
             "A2 21 02 01 00 02 01 00 02 01 00 30 16 30 14 06 0A 2B 06 01 02 01 02 02 01 06 01 04 06 "
             "02 7E C1 01 E2 40 ");
}

// The rows that change a byte do so within the 42-byte prefix, one byte at a time, so a compare
// that left out that position would fail its row.
TEST(SnmpMessages, OnlyTheExactProbeAnswerMatches) {
  struct row {
    const char* name;
    int offset;  // -1: unchanged
    BYTE value;
    std::size_t length;
    bool matches;
  };
  const row rows[] = {
      {"answer", -1, 0, 48, true},
      {"longer", -1, 0, 60, true},
      {"short", -1, 0, 47, false},
      {"request id", 4, 1, 48, false},
      {"community", 7, 'P', 48, false},
      {"error status", 22, 5, 48, false},
      {"long-form length", 1, 0x81, 48, false},
      {"get request", 13, 0xA0, 48, false},
  };
  for (const row& r : rows) {
    std::vector<BYTE> answer = probe_answer();
    // Cuts the answer to 47 bytes or pads it with zeros to 60; the longer one must still match, as
    // only the start is compared.
    answer.resize(r.length, 0);
    if (r.offset >= 0) answer[static_cast<std::size_t>(r.offset)] = r.value;
    EXPECT_EQ(is_probe_answer(PUBLIC, answer.data(), static_cast<int>(r.length)), r.matches) << r.name;
  }
  const community_name other{{'s', 'e', 'c', 'r', 'e', 't'}};
  const std::vector<BYTE> answer = probe_answer();
  EXPECT_FALSE(is_probe_answer(other, answer.data(), 48)) << "another community";
}

TEST(SnmpMessages, AnswersAreReadOnlyWithinTheirBytes) {
  // A private answer with a 4-byte value at 44.
  std::vector<BYTE> answer(48, 0);
  answer[20] = 0;
  // The value starts at 44 and has 4 bytes, so 48 is the first length that holds all of it; each
  // shorter one must be refused.
  answer[43] = 4;
  for (int length = 0; length <= 48; ++length) {
    std::vector<BYTE> cut(answer.begin(), answer.begin() + length);  // exact-size buffer for the sanitizers
    private_answer value{};
    EXPECT_EQ(read_private_answer(cut.data(), length, &value), length == 48) << length;
  }
  std::vector<BYTE> text(50, 'x');
  // A text of 10 bytes from byte 40 ends at 50, again the only length in the loop that may pass.
  text[39] = 10;
  for (int length = 0; length <= 50; ++length) {
    std::vector<BYTE> cut(text.begin(), text.begin() + length);
    description_answer value{};
    EXPECT_EQ(read_description_answer(cut.data(), length, &value), length == 50) << length;
  }
  // 41 bytes is the smallest datagram the reader accepts. 0x81 is -127 as a signed byte, and 40 -
  // 127 lies below any length, so the reader returns true and leaves the judgement to its caller.
  text[39] = 0x81;  // a long-form length reads as a negative number
  description_answer value{};
  ASSERT_TRUE(read_description_answer(text.data(), 41, &value));
  EXPECT_EQ(value.text_length, -127);
}

}  // namespace
