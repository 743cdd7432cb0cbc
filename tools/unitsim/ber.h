// Basic Encoding Rules, as far as SNMP uses them: one-byte tags, short and
// long definite lengths, INTEGER, OCTET STRING, NULL and OBJECT IDENTIFIER.
//
// The reader takes a buffer and its length and never looks past them; any
// element that does not fit, or that BER does not allow, makes it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace unitsim::ber {

using bytes = std::vector<std::uint8_t>;
using oid = std::vector<std::uint32_t>;

inline constexpr std::uint8_t tag_integer = 0x02;
inline constexpr std::uint8_t tag_octet_string = 0x04;
inline constexpr std::uint8_t tag_null = 0x05;
inline constexpr std::uint8_t tag_oid = 0x06;
inline constexpr std::uint8_t tag_sequence = 0x30;

// One element: its tag and where its contents lie in the reader's buffer.
struct element {
  std::uint8_t tag = 0;
  const std::uint8_t* contents = nullptr;
  std::size_t length = 0;
};

// Reads the elements of a buffer one after the other.
class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool at_end() const { return offset_ == size_; }
  std::size_t offset() const { return offset_; }

  // The next element; nothing when what follows is not a whole element
  // (the reader then stays where it was).
  std::optional<element> next();
  // The next element if it has `tag`.
  std::optional<element> next(std::uint8_t tag);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// A reader of an element's contents.
inline reader contents_of(const element& e) { return reader(e.contents, e.length); }

// The contents as numbers; nothing when they are not what the type allows.
// INTEGERs of up to eight bytes (non-minimal ones too, as BER allows).
std::optional<std::int64_t> integer_value(const element& e);
// At most 128 arcs of 32 bits each, as SNMP allows.
std::optional<oid> oid_value(const element& e);

// Contents of an INTEGER: the fewest bytes that hold `value`.
bytes integer_contents(std::int64_t value);
// Contents of an INTEGER in exactly `width` bytes (1..8), for peers that
// read a fixed width.
bytes integer_contents(std::int64_t value, std::size_t width);
// Contents of an OBJECT IDENTIFIER; needs two arcs or more, the first 0..2
// (the second below 40 unless the first is 2).
bytes oid_contents(const oid& name);

enum class length_form {
  shortest,  // short form below 128, else the fewest length bytes
  long_form, // always long form, even where short would do
};

// Appends tag, length and contents.
void append(bytes& out, std::uint8_t tag, const std::uint8_t* contents, std::size_t length,
            length_form form = length_form::shortest);
inline void append(bytes& out, std::uint8_t tag, const bytes& contents, length_form form = length_form::shortest) {
  append(out, tag, contents.data(), contents.size(), form);
}
inline void append(bytes& out, std::uint8_t tag, std::string_view contents) {
  append(out, tag, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
}
void append_length(bytes& out, std::size_t length, length_form form = length_form::shortest);

}  // namespace unitsim::ber
