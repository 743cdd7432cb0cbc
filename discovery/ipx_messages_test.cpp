/*
 * Checks the two datagram readers against answers built by the fake IPX helpers, with no sockets
 * involved. Tables of rows cover accepted layouts, cut texts and refused datagrams; a last test
 * feeds both readers shortened messages to exercise their length checks.
 */
#include "discovery/ipx_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipx/testing/fake_ipx.h"

namespace {

using ipx_testing::bytes;
using ipx_testing::unit_answer;
using ipx_testing::description_answer;

// Both readers, fed every prefix of `message`.
void read_every_prefix(const bytes& message) {
  // The results are ignored, since a prefix may be accepted or refused; what matters is which
  // bytes the readers touch on the way.
  ipx_testing::read_every_prefix(message, [](const BYTE* data, int length) {
    unit_query_answer unit{};
    read_unit_query_answer(data, length, &unit);
    char text[256];
    read_description_answer(data, length, text, sizeof text);
  });
}

TEST(IpxMessages, UnitQueryAnswers) {
  struct row {
    const char* name;
    bytes datagram;
    bool read;
    std::string unit;
  };
  bytes wrong_mark = unit_answer(0x9001, 0x9081, "Lab", true);
  // Only the last of the four mark bytes differs, so the reader must compare the whole mark to
  // refuse it.
  wrong_mark[3] = 1;
  const row rows[] = {
      {"named", unit_answer(0x9001, 0x9081, "Lab", true), true, "Lab"},
      {"name to the datagram's end", unit_answer(0x9001, 0x9081, "Lab", false), true, "Lab"},
      {"twenty bytes at most", unit_answer(0x9001, 0x9081, std::string(20, 'L'), false), true, std::string(20, 'L')},
      {"longer name cut", unit_answer(0x9001, 0x9081, std::string(30, 'L'), false), true, std::string(20, 'L')},
      {"no name", unit_answer(0x9001, 0x9081, "", false), true, ""},
      {"wrong mark", wrong_mark, false, ""},
      {"no HTTP socket", bytes(wrong_mark.begin(), wrong_mark.begin() + 12), false, ""},
  };
  for (const row& r : rows) {
    unit_query_answer answer{};
    ASSERT_EQ(read_unit_query_answer(r.datagram.data(), static_cast<int>(r.datagram.size()), &answer), r.read)
        << r.name;
    if (!r.read) continue;
    EXPECT_EQ(answer.tlm_socket, htons(0x9001)) << r.name;
    EXPECT_EQ(answer.http_socket, htons(0x9081)) << r.name;
    EXPECT_EQ(answer.name, r.unit) << r.name;
  }
}

TEST(IpxMessages, DescriptionAnswerLayouts) {
  struct row {
    const char* name;
    bytes answer;
    bool read;
    std::string text;
  };
  // With its last byte gone the length equals the text's start, the largest length that must still
  // be refused.
  bytes shorter = description_answer(2, 1, "");
  shorter.pop_back();  // ends where the text would start
  // Forty bytes pass the check for 28, so only the check of the start can refuse this one: b is
  // -200 cut to a signed byte, 56, and the start is 28 - 200 + 112 = -60.
  bytes negative(40, 'x');
  negative[26] = 0x9C;  // a = -100, b = 56: the text would start 60 bytes before the answer
  negative[27] = 0;
  const row rows[] = {
      {"a and b 0", description_answer(0, 0, "Pravin 2000"), true, "Pravin 2000"},
      {"a not 0", description_answer(2, 0, "Pravin 2000"), true, "Pravin 2000"},
      {"b not 0", description_answer(0, 3, "Pravin 2000"), true, "Pravin 2000"},
      {"a and b not 0", description_answer(1, 2, "Pravin 2000"), true, "Pravin 2000"},
      {"unterminated", description_answer(0, 0, "Pravin", false), true, "Pravin"},
      {"cut at 255", description_answer(0, 0, std::string(300, 'T')), true, std::string(255, 'T')},
      {"shorter than its text's start", shorter, false, ""},
      {"shorter than its counts", bytes(20, 0), false, ""},
      {"counts before the start", negative, false, ""},
  };
  for (const row& r : rows) {
    char text[256];
    // A text put in beforehand shows that a refused answer leaves the unit's description
    // untouched.
    std::strcpy(text, "Print Server");
    ASSERT_EQ(read_description_answer(r.answer.data(), static_cast<int>(r.answer.size()), text, sizeof text), r.read)
        << r.name;
    EXPECT_EQ(text, r.read ? r.text : "Print Server") << r.name;
  }
}

TEST(IpxMessages, NoReaderLooksPastTheBytesReceived) {
  // Texts without a terminator leave the received length as the only thing that can stop the copy.
  read_every_prefix(unit_answer(0x9001, 0x9081, std::string(20, 'L'), false));
  read_every_prefix(description_answer(3, 4, std::string(300, 'T'), false));
}

}  // namespace
