/*
 * Converts hardware addresses between text and bytes, and packs serial numbers into them and back.
 * Parsing and formatting work for any maker's address, while the serial number functions rely on
 * the two fixed prefixes. Reading accepts both bit orders, but addresses are built only in the
 * plain one.
 */
#include "tools/unitsim/hardware_address.h"

#include <cstdio>

namespace unitsim {

namespace {

constexpr hardware_address::value_type prefix[3] = {0x02, 0x7e, 0xc1};
// The same three bytes with the bits of each reversed; 0x7e reads the same both ways.
constexpr hardware_address::value_type reversed_prefix[3] = {0x40, 0x7e, 0x83};

std::uint8_t reverse_bits(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Takes bits from the low end and pushes them in from the right, so the first one taken ends
    // up highest: 0x47 becomes 0xe2.
    out = static_cast<std::uint8_t>((out << 1) | (byte & 1));
    byte = static_cast<std::uint8_t>(byte >> 1);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(const hardware_address& address, const hardware_address::value_type (&start)[3]) {
  return address[0] == start[0] && address[1] == start[1] && address[2] == start[2];
}

}  // namespace

std::optional<hardware_address> parse_hardware_address(std::string_view text) {
  // Six pairs of hex digits with one kind of separator between them.
  if (text.size() != 17) return std::nullopt;
  const char separator = text[2];
  if (separator != '-' && separator != ':') return std::nullopt;
  hardware_address address{};
  for (std::size_t i = 0; i < address.size(); ++i) {
    // Pair i starts at 3 * i, with its separator just before it; the length check above keeps
    // every index in range.
    const std::size_t at = 3 * i;
    if (i > 0 && text[at - 1] != separator) return std::nullopt;
    const int high = hex_digit(text[at]);
    const int low = hex_digit(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    address[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return address;
}

std::string format_hardware_address(const hardware_address& address) {
  // Seventeen characters and the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return text;
}

std::optional<std::uint32_t> serial_in(const hardware_address& address) {
  hardware_address plain = address;
  if (starts_with(address, reversed_prefix)) {
    for (auto& byte : plain) byte = reverse_bits(byte);
  } else if (!starts_with(address, prefix)) {
    return std::nullopt;
  }
  const std::uint32_t low = (std::uint32_t{plain[3]} << 16) | (std::uint32_t{plain[4]} << 8) | plain[5];
  // For 01-E2-40 this is 0x01e240, or 123456, and 123456 / 8 = 15432.
  return low >> 3;
}

hardware_address address_for_serial(std::uint32_t serial) {
  // The mask keeps 24 bits, so a serial number of 2^21 or more would lose its top bits and come
  // back as another one.
  const std::uint32_t low = (serial << 3) & 0xffffff;
  return {prefix[0], prefix[1], prefix[2], static_cast<std::uint8_t>(low >> 16),
          static_cast<std::uint8_t>((low >> 8) & 0xff), static_cast<std::uint8_t>(low & 0xff)};
}

std::string serial_text(std::uint32_t serial) {
  char text[16];
  // Six is the least width, so larger numbers are printed in full, and ten digits still fit.
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(serial));
  return text;
}

}  // namespace unitsim
