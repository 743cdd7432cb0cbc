// The bindery protocol's codec on datagrams the writer never makes.
#include "netware/bindery_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A text field filled to its last byte: no zero ends it.
bytes full_field(char c, std::size_t size) { return bytes(size, static_cast<std::uint8_t>(c)); }

// Requests and answers open alike, with the magic and a two-byte sequence, here 7; the function
// byte has to come next.
const bytes HEADER = {'Q', 'N', 'B', '1', 0x00, 0x07};

TEST(BinderyProtocol, AFieldWithoutItsZeroReadsAsTheTextTheWriterWouldWriteAndBack) {
  // With no zero among the first 47 bytes of the name, the reader keeps those 47 and still steps
  // over all 48, so the fields behind it stay aligned.
  const bytes scan = HEADER + bytes{bindery::SCAN_OBJECT, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x14} + full_field('n', 48);
  const bytes property = HEADER + bytes{bindery::READ_PROPERTY, 0x04, 0x14} + full_field('n', 48) +
                         full_field('p', 16) + bytes{1};
  for (const bytes& datagram : {scan, property}) {
    const auto request = bindery::decode_request(datagram.data(), datagram.size());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, std::string(47, 'n'));
    if (request->function == bindery::READ_PROPERTY) {
      EXPECT_EQ(request->property, std::string(15, 'p'));
    }
    // Encoding puts the missing zero into the field's last byte. The second decode must therefore
    // give the same 47 characters and not lose another one.
    const bytes written = bindery::encode(*request);
    const auto again = bindery::decode_request(written.data(), written.size());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, request->name);
    EXPECT_EQ(again->property, request->property);
  }

  // Function byte 0x82, completion 0, object id 1 and type 0x0414. The three bytes after the name
  // are required, as decode_answer refuses a datagram that is too short or too long.
  const bytes answer = HEADER + bytes{bindery::SCAN_OBJECT | bindery::ANSWER_BIT, bindery::SUCCESS, 0, 0, 0, 1,
                                      0x04, 0x14} +
                       full_field('o', 48) + bytes{1, 0, 0x31};
  const auto read = bindery::decode_answer(answer.data(), answer.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->object.name, std::string(47, 'o'));
  const bytes written = bindery::encode(*read);
  const auto again = bindery::decode_answer(written.data(), written.size());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->object.name, read->object.name);
}

}  // namespace
