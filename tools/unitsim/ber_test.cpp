/*
 * Checks the BER reader and writer against byte strings written out by hand. Inputs to decode go
 * through `buffer`, which copies them into a block of their own; readers and elements only point
 * into that block, so it has to outlive them. Each table pairs an input with the expected value or
 * with the reason for refusing it, and most of the loops print the case when it fails. Encoded
 * results are compared byte for byte, so a change in the chosen width shows even if the bytes
 * would still decode to the same value.
 */
#include "tools/unitsim/ber.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace unitsim::ber {
namespace {

// Each case in its own heap block of exactly its size, so that a read past
// the end is caught under the address sanitizer.
struct buffer {
  explicit buffer(const bytes& b) : data(b.begin(), b.end()) {}
  // Null when there is nothing to hold, so code that touches the contents before it checks the
  // length fails at once.
  const std::uint8_t* ptr() const { return data.empty() ? nullptr : data.data(); }
  std::size_t size() const { return data.size(); }
  std::vector<std::uint8_t> data;
};

TEST(BerReader, ReadsTagsAndLengthsInEveryForm) {
  const struct {
    bytes input;
    std::uint8_t tag;
    std::size_t length;
  } cases[] = {
      {{0x04, 0x00}, 0x04, 0},
      {{0x04, 0x01, 'x'}, 0x04, 1},
      {{0x30, 0x7f, /* 127 bytes follow */}, 0x30, 127},
      {{0x04, 0x81, 0x02, 'a', 'b'}, 0x04, 2},  // long form where short would do
      {{0x04, 0x81, 0x80}, 0x04, 128},
      {{0x04, 0x82, 0x00, 0x03, 1, 2, 3}, 0x04, 3},
      {{0x04, 0x82, 0x01, 0x00}, 0x04, 256},
      {{0x02, 0x84, 0x00, 0x00, 0x00, 0x01, 7}, 0x02, 1},
      {{0xa2, 0x00}, 0xa2, 0},
  };
  // Taken by copy because the loop lengthens the input.
  for (auto c : cases) {
    // Contents where the length calls for them.
    const std::size_t header = c.input.size() > 1 && (c.input[1] & 0x80) ? 2 + (c.input[1] & 0x7f) : 2;
    // Only the headers are spelled out for long elements: 0x04 0x81 0x80 has a header of 2 + 1 = 3
    // bytes and grows to 3 + 128 = 131. Inputs that already carry their contents keep their size.
    c.input.resize(header + c.length, 0x55);
    buffer in(c.input);
    reader r(in.ptr(), in.size());
    const auto e = r.next();
    ASSERT_TRUE(e) << ::testing::PrintToString(c.input);
    EXPECT_EQ(e->tag, c.tag);
    EXPECT_EQ(e->length, c.length);
    EXPECT_EQ(e->contents, in.ptr() + header);
    EXPECT_TRUE(r.at_end());
  }
}

// The four 0xff length bytes ask for 4294967295 bytes where none are left. The reader compares the
// length with what remains instead of adding it to the offset, so such a length cannot wrap round
// and seem to fit.
TEST(BerReader, RefusesWhatIsNotAWholeElement) {
  const struct {
    bytes input;
    const char* why;
  } cases[] = {
      {{}, "nothing"},
      {{0x04}, "no length"},
      {{0x04, 0x02, 'a'}, "contents cut"},
      {{0x04, 0x80, 0x00, 0x00}, "indefinite length"},
      {{0x04, 0xff, 0x00}, "reserved length form"},
      {{0x04, 0x81}, "length bytes cut"},
      {{0x04, 0x82, 0x00}, "length bytes cut"},
      {{0x04, 0x85, 0, 0, 0, 0, 1, 0}, "five length bytes"},
      {{0x04, 0x84, 0xff, 0xff, 0xff, 0xff}, "length beyond the buffer"},
      {{0x1f, 0x01, 0x00}, "high tag number"},
      {{0x3f, 0x81, 0x01, 0x00}, "high tag number, constructed"},
  };
  for (const auto& c : cases) {
    buffer in(c.input);
    reader r(in.ptr(), in.size());
    EXPECT_FALSE(r.next()) << c.why;
    // next() advances a local position and stores it only on success, so the offset stays 0 even
    // when the tag and some length bytes were already taken in.
    EXPECT_EQ(r.offset(), 0u) << c.why;
  }
}

TEST(BerReader, NextWithTagLeavesOtherTagsInPlace) {
  buffer in(bytes{0x02, 0x01, 0x05, 0x04, 0x00});
  reader r(in.ptr(), in.size());
  // The INTEGER is parsed in full before its tag is compared, and the offset is then put back to
  // 0; the same element can still be read with the right tag.
  EXPECT_FALSE(r.next(tag_octet_string));
  EXPECT_EQ(r.offset(), 0u);
  EXPECT_TRUE(r.next(tag_integer));
  EXPECT_TRUE(r.next(tag_octet_string));
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.next());
}

// The sign comes from the first byte alone. For 0xff 0x7f the value starts as all ones, stays so
// after 0xff, and ends in ...ff7f, which is -129; for 0x00 0x80 it starts at zero and gives 128.
TEST(BerInteger, DecodesTwosComplementOfOneToEightBytes) {
  const struct {
    bytes contents;
    std::int64_t value;
  } cases[] = {
      {{0x00}, 0},
      {{0x7f}, 127},
      {{0x00, 0x80}, 128},
      {{0x80}, -128},
      {{0xff}, -1},
      {{0xff, 0x7f}, -129},
      {{0x27, 0x10}, 10000},
      {{0x00, 0x00, 0x27, 0x10}, 10000},  // not minimal: BER allows it
      {{0x7f, 0xff, 0xff, 0xff}, 2147483647},
      {{0x80, 0x00, 0x00, 0x00}, -2147483648LL},
      {{0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, std::numeric_limits<std::int64_t>::max()},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    buffer in(c.contents);
    const element e{tag_integer, in.ptr(), in.size()};
    EXPECT_EQ(integer_value(e), c.value) << ::testing::PrintToString(c.contents);
  }
  // Refused on its length before the first byte is looked at, which matters here since the pointer
  // is null.
  buffer empty(bytes{});
  EXPECT_FALSE(integer_value(element{tag_integer, empty.ptr(), 0}));
  // Nine zero bytes would still mean 0, but the limit counts bytes, not magnitude.
  buffer nine(bytes(9, 0));
  EXPECT_FALSE(integer_value(element{tag_integer, nine.ptr(), nine.size()}));
}

// A width is enough when the bits from its sign bit upward are all equal. 128 >> 7 is 1, so 128
// needs a leading zero byte, while -128 >> 7 is -1 and one byte does.
TEST(BerInteger, EncodesMinimallyOrInAGivenWidth) {
  const struct {
    std::int64_t value;
    bytes minimal;
  } cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7f}},
      {128, {0x00, 0x80}},
      {255, {0x00, 0xff}},
      {256, {0x01, 0x00}},
      {10000, {0x27, 0x10}},
      {-1, {0xff}},
      {-128, {0x80}},
      {-129, {0xff, 0x7f}},
      {2147483647, {0x7f, 0xff, 0xff, 0xff}},
      {std::numeric_limits<std::int64_t>::min(), {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integer_contents(c.value), c.minimal) << c.value;
    buffer in(c.minimal);
    EXPECT_EQ(integer_value(element{tag_integer, in.ptr(), in.size()}), c.value);
  }
  EXPECT_EQ(integer_contents(10000, 4), (bytes{0x00, 0x00, 0x27, 0x10}));
  EXPECT_EQ(integer_contents(0, 4), (bytes{0x00, 0x00, 0x00, 0x00}));
  // Extra width is filled with the sign, so a negative number gets leading 0xff bytes.
  EXPECT_EQ(integer_contents(-2, 3), (bytes{0xff, 0xff, 0xfe}));
  EXPECT_THROW(integer_contents(1, 0), std::invalid_argument);
  EXPECT_THROW(integer_contents(1, 9), std::invalid_argument);
}

// The first subidentifier is 40 times the first arc plus the second: 0x2b is 43, hence 1.3. Only
// under 2 may the second arc pass 39, so 0x88 0x37, which is 8 * 128 + 55 = 1079, gives 2 and 1079
// - 80 = 999.
TEST(BerOid, DecodesAndEncodesBothWays) {
  const struct {
    bytes contents;
    oid name;
  } cases[] = {
      {{0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}, {1, 3, 6, 1, 2, 1, 1, 1, 0}},
      {{0x2b, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x06, 0x01}, {1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1}},
      // 3217 takes two bytes.
      {{0x2b, 0x06, 0x01, 0x04, 0x01, 0x99, 0x11, 0x01, 0x01, 0x04, 0x05, 0x00},
       {1, 3, 6, 1, 4, 1, 3217, 1, 1, 4, 5, 0}},
      {{0x00}, {0, 0}},
      {{0x27}, {0, 39}},
      {{0x28}, {1, 0}},
      {{0x50}, {2, 0}},
      {{0x88, 0x37}, {2, 999}},
      {{0x2b, 0x8f, 0xff, 0xff, 0xff, 0x7f}, {1, 3, 0xffffffffU}},
      {{0x2b, 0x80 | 0x01, 0x00}, {1, 3, 128}},
  };
  for (const auto& c : cases) {
    buffer in(c.contents);
    EXPECT_EQ(oid_value(element{tag_oid, in.ptr(), in.size()}), c.name) << ::testing::PrintToString(c.contents);
    EXPECT_EQ(oid_contents(c.name), c.contents) << ::testing::PrintToString(c.name);
  }
}

// In the case beyond 32 bits, 0x90 brings in 16 and four more groups shift it by 28 bits, giving
// 2^32, one more than an arc may hold.
TEST(BerOid, RefusesBadSubidentifiers) {
  const struct {
    bytes contents;
    const char* why;
  } cases[] = {
      {{}, "empty"},
      {{0x2b, 0x86}, "last subidentifier never ends"},
      {{0x2b, 0x80, 0x01}, "padding"},
      {{0x2b, 0x90, 0x80, 0x80, 0x80, 0x00}, "beyond 32 bits"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, "first subidentifier beyond 32 bits"},
  };
  for (const auto& c : cases) {
    buffer in(c.contents);
    EXPECT_FALSE(oid_value(element{tag_oid, in.ptr(), in.size()})) << c.why;
  }
  // The first byte yields two arcs and each later one a single arc, so 129 bytes would make 130.
  bytes long_name(129, 0x01);
  buffer in(long_name);
  EXPECT_FALSE(oid_value(element{tag_oid, in.ptr(), in.size()})) << "over 128 arcs";

  EXPECT_THROW(oid_contents({1}), std::invalid_argument);
  EXPECT_THROW(oid_contents({3, 1}), std::invalid_argument);
  // 40 * 1 + 40 is 80, which would read back as 2.0, so the encoder has to refuse it.
  EXPECT_THROW(oid_contents({1, 40}), std::invalid_argument);
}

// The count of length bytes starts at 1 and grows while higher bytes remain: 65536 needs three,
// and 0 in long form still gets one, 0x81 0x00.
TEST(BerWriter, ShortFormBelow128AndLongFormWhenAskedOrNeeded) {
  const struct {
    std::size_t length;
    length_form form;
    bytes header;
  } cases[] = {
      {0, length_form::shortest, {0x00}},
      {46, length_form::shortest, {0x2e}},
      {127, length_form::shortest, {0x7f}},
      {128, length_form::shortest, {0x81, 0x80}},
      {255, length_form::shortest, {0x81, 0xff}},
      {256, length_form::shortest, {0x82, 0x01, 0x00}},
      {65536, length_form::shortest, {0x83, 0x01, 0x00, 0x00}},
      {0, length_form::long_form, {0x81, 0x00}},
      {46, length_form::long_form, {0x81, 0x2e}},
      {300, length_form::long_form, {0x82, 0x01, 0x2c}},
  };
  for (const auto& c : cases) {
    bytes out;
    append_length(out, c.length, c.form);
    EXPECT_EQ(out, c.header) << c.length;

    // What is written reads back.
    bytes element_bytes;
    append(element_bytes, tag_octet_string, bytes(c.length, 0x41), c.form);
    buffer in(element_bytes);
    reader r(in.ptr(), in.size());
    const auto e = r.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->length, c.length);
    EXPECT_TRUE(r.at_end());
  }
  bytes text;
  append(text, tag_octet_string, std::string_view("public"));
  EXPECT_EQ(text, (bytes{0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c'}));
}

}  // namespace
}  // namespace unitsim::ber
