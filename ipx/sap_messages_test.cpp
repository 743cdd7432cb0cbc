/*
 * Checks the query builder byte by byte and the response reader against datagrams built by hand:
 * whole, torn, of another type and empty. sap_response() gives each entry its own letter and
 * numbers, so that an entry read from the wrong place shows in the comparison. The reader is also
 * run on every prefix of a full response.
 */
#include "ipx/sap_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipx/testing/fake_ipx.h"

namespace {

using ipx_testing::bytes;

// Entry i has a name made of the letter 'A' + i, a node ending in i and the socket 0x9000 + i.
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

TEST(SapMessages, ResponsesGiveTheirWholeEntries) {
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
  // The lengths follow from 2 + 64 per entry: seven entries make 450 bytes, 40 bytes hold (40 - 2)
  // / 64 = 0 whole entries, and 128 hold one.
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
      // The reader leaves the socket in network order, so the expected number is swapped to match.
      EXPECT_EQ(entries[i].socket, htons(static_cast<std::uint16_t>(0x9000 + i))) << r.name;
    }
  }
}

TEST(SapMessages, TheReaderLooksNoFurtherThanTheBytesReceived) {
  // Nothing is compared here. Each prefix lies in a block of its own, so that a memory checker can
  // notice a read past its end.
  ipx_testing::read_every_prefix(sap_response(7), [](const BYTE* data, int length) {
    sap_entry entries[SAP_MOST_ENTRIES];
    read_sap_response(data, length, entries, SAP_MOST_ENTRIES);
  });
}

TEST(SapMessages, Queries) {
  BYTE query[SAP_QUERY_LENGTH];
  build_sap_query(SAP_UNIT_SERVICE, query);
  EXPECT_EQ(bytes(query, query + 4), (bytes{0x00, 0x01, 0x04, 0x14}));
  build_sap_query(SAP_FILE_SERVER, query);
  EXPECT_EQ(bytes(query, query + 4), (bytes{0x00, 0x01, 0x00, 0x04}));
}

}  // namespace
