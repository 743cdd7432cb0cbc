#include "discovery/ipx_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netware/testing/fake_ipx.h"

namespace {

using ipx_testing::bytes;
using ipx_testing::unit_answer;
using ipx_testing::description_answer;

bytes sap_response(int entries, std::uint16_t type = 2) {
  bytes response = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
  for (int i = 0; i < entries; ++i) {
    bytes entry(64, 0);
    entry[0] = 0x04;
    entry[1] = 0x14;
    std::memset(entry.data() + 2, 'A' + i, 48);  // a name filling its field
    entry[50 + 3] = 1;
    entry[54 + 5] = static_cast<std::uint8_t>(i);
    entry[60] = 0x90;
    entry[61] = static_cast<std::uint8_t>(i);
    response.insert(response.end(), entry.begin(), entry.end());
  }
  return response;
}

// Every reader, fed each prefix of `message` in a buffer of exactly that
// size, so that a read past the end is an error the sanitizers see.
void read_every_prefix(const bytes& message) {
  for (std::size_t size = 0; size <= message.size(); ++size) {
    const auto copy = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
    if (size > 0) std::memcpy(copy.get(), message.data(), size);
    const int length = static_cast<int>(size);
    unit_query_answer unit{};
    read_unit_query_answer(copy.get(), length, &unit);
    sap_entry entries[SAP_MOST_ENTRIES];
    read_sap_response(copy.get(), length, entries, SAP_MOST_ENTRIES);
    char text[256];
    read_description_answer(copy.get(), length, text, sizeof text);
  }
}

TEST(IpxMessages, UnitQueryAnswers) {
  struct row {
    const char* name;
    bytes datagram;
    bool read;
    std::string unit;
  };
  bytes wrong_mark = unit_answer(0x9001, 0x9081, "Lab", true);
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

TEST(IpxMessages, SapResponsesGiveTheirWholeEntries) {
  struct row {
    const char* name;
    bytes datagram;
    int capacity;
    int entries;
  };
  const auto cut = [](bytes message, std::size_t size) {
    message.resize(size);
    return message;
  };
  const row rows[] = {
      {"450 bytes: 7 entries", sap_response(7), 7, 7},  {"40 bytes: none", cut(sap_response(1), 40), 7, 0},
      {"one entry", sap_response(1), 7, 1},              {"a torn second entry is left", cut(sap_response(2), 128), 7, 1},
      {"not a response", sap_response(3, 1), 7, 0},      {"no more than room", sap_response(5), 3, 3},
      {"empty", bytes{}, 7, 0},
  };
  for (const row& r : rows) {
    sap_entry entries[SAP_MOST_ENTRIES];
    ASSERT_EQ(read_sap_response(r.datagram.data(), static_cast<int>(r.datagram.size()), entries, r.capacity), r.entries)
        << r.name;
    for (int i = 0; i < r.entries; ++i) {
      EXPECT_EQ(entries[i].service_type, 0x0414) << r.name;
      EXPECT_EQ(entries[i].name, std::string(47, static_cast<char>('A' + i))) << r.name << ": cut and terminated";
      EXPECT_EQ(entries[i].network[3], 1) << r.name;
      EXPECT_EQ(entries[i].node[5], i) << r.name;
      EXPECT_EQ(entries[i].socket, htons(static_cast<std::uint16_t>(0x9000 + i))) << r.name;
    }
  }
}

TEST(IpxMessages, DescriptionAnswerLayouts) {
  struct row {
    const char* name;
    bytes answer;
    bool read;
    std::string text;
  };
  bytes shorter = description_answer(2, 1, "");
  shorter.pop_back();  // ends where the text would start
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
    std::strcpy(text, "Print Server");
    ASSERT_EQ(read_description_answer(r.answer.data(), static_cast<int>(r.answer.size()), text, sizeof text), r.read)
        << r.name;
    EXPECT_EQ(text, r.read ? r.text : "Print Server") << r.name;
  }
}

TEST(IpxMessages, NoReaderLooksPastTheBytesReceived) {
  read_every_prefix(unit_answer(0x9001, 0x9081, std::string(20, 'L'), false));
  read_every_prefix(sap_response(7));
  read_every_prefix(description_answer(3, 4, std::string(300, 'T'), false));
}

TEST(IpxMessages, SapQueries) {
  BYTE query[SAP_QUERY_LENGTH];
  build_sap_query(SAP_UNIT_SERVICE, query);
  EXPECT_EQ(bytes(query, query + 4), (bytes{0x00, 0x01, 0x04, 0x14}));
  build_sap_query(SAP_FILE_SERVER, query);
  EXPECT_EQ(bytes(query, query + 4), (bytes{0x00, 0x01, 0x00, 0x04}));
}

}  // namespace
