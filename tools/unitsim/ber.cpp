#include "tools/unitsim/ber.h"

#include <stdexcept>

namespace unitsim::ber {

namespace {

// Longer lengths than four bytes hold do not fit in any datagram.
constexpr std::size_t max_length_bytes = 4;
constexpr std::size_t max_integer_bytes = 8;
constexpr std::size_t max_oid_arcs = 128;

}  // namespace

std::optional<element> reader::next() {
  std::size_t at = offset_;
  if (size_ - at < 2) return std::nullopt;
  const std::uint8_t tag = data_[at++];
  // High tag numbers (a tag in the following bytes) are not used by SNMP.
  if ((tag & 0x1f) == 0x1f) return std::nullopt;

  const std::uint8_t first = data_[at++];
  std::size_t length = first;
  if (first & 0x80) {
    const std::size_t count = first & 0x7f;
    // 0x80 is the indefinite form, which SNMP does not allow; 0xff is reserved.
    if (count == 0 || count > max_length_bytes) return std::nullopt;
    if (size_ - at < count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data_[at++];
  }
  if (size_ - at < length) return std::nullopt;

  element e{tag, data_ + at, length};
  offset_ = at + length;
  return e;
}

std::optional<element> reader::next(std::uint8_t tag) {
  const std::size_t before = offset_;
  auto e = next();
  if (!e || e->tag != tag) {
    offset_ = before;
    return std::nullopt;
  }
  return e;
}

std::optional<std::int64_t> integer_value(const element& e) {
  if (e.length == 0 || e.length > max_integer_bytes) return std::nullopt;
  // Sign-extend from the first byte, then shift in the rest.
  std::uint64_t value = (e.contents[0] & 0x80) ? ~std::uint64_t{0} : 0;
  for (std::size_t i = 0; i < e.length; ++i) value = (value << 8) | e.contents[i];
  return static_cast<std::int64_t>(value);
}

std::optional<oid> oid_value(const element& e) {
  if (e.length == 0) return std::nullopt;
  oid arcs;
  std::uint64_t arc = 0;
  bool in_arc = false;
  for (std::size_t i = 0; i < e.length; ++i) {
    const std::uint8_t byte = e.contents[i];
    // A leading 0x80 would be padding, which BER forbids.
    if (!in_arc && byte == 0x80) return std::nullopt;
    arc = (arc << 7) | (byte & 0x7f);
    if (arc > 0xffffffffULL) return std::nullopt;
    in_arc = (byte & 0x80) != 0;
    if (in_arc) continue;
    if (arcs.empty()) {
      // The first subidentifier holds the first two arcs.
      const std::uint32_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      arcs.push_back(top);
      arcs.push_back(static_cast<std::uint32_t>(arc - 40 * top));
    } else {
      arcs.push_back(static_cast<std::uint32_t>(arc));
    }
    if (arcs.size() > max_oid_arcs) return std::nullopt;
    arc = 0;
  }
  if (in_arc) return std::nullopt;  // the last subidentifier never ended
  return arcs;
}

bytes integer_contents(std::int64_t value) {
  std::size_t width = 1;
  // The fewest bytes whose sign-extension gives back the value.
  while (width < max_integer_bytes) {
    const int shift = static_cast<int>(8 * width - 1);
    const std::int64_t top = value >> shift;  // all zeros or all ones when it fits
    if (top == 0 || top == -1) break;
    ++width;
  }
  return integer_contents(value, width);
}

bytes integer_contents(std::int64_t value, std::size_t width) {
  if (width < 1 || width > max_integer_bytes) throw std::invalid_argument("integer width");
  bytes out(width);
  auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = width; i-- > 0;) {
    out[i] = static_cast<std::uint8_t>(bits & 0xff);
    bits >>= 8;
  }
  return out;
}

bytes oid_contents(const oid& name) {
  if (name.size() < 2 || name[0] > 2 || (name[0] < 2 && name[1] >= 40)) {
    throw std::invalid_argument("object identifier");
  }
  bytes out;
  auto append_arc = [&out](std::uint64_t arc) {
    std::uint8_t groups[10];
    std::size_t count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(arc & 0x7f);
      arc >>= 7;
    } while (arc != 0);
    while (count-- > 0) out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
  };
  append_arc(std::uint64_t{40} * name[0] + name[1]);
  for (std::size_t i = 2; i < name.size(); ++i) append_arc(name[i]);
  return out;
}

void append_length(bytes& out, std::size_t length, length_form form) {
  if (length < 0x80 && form == length_form::shortest) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  std::size_t count = 1;
  while (count < sizeof length && (length >> (8 * count)) != 0) ++count;
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  for (std::size_t i = count; i-- > 0;) out.push_back(static_cast<std::uint8_t>((length >> (8 * i)) & 0xff));
}

void append(bytes& out, std::uint8_t tag, const std::uint8_t* contents, std::size_t length, length_form form) {
  out.push_back(tag);
  append_length(out, length, form);
  out.insert(out.end(), contents, contents + length);
}

}  // namespace unitsim::ber
