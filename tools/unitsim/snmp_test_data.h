// For the tests: bytes written as hex, and the requests of the unit search
// as the workstation sends them (community "public", request-id 0).
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim::testing {

// "30 2E 02" (blanks anywhere, or none) as bytes.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not hex: " + std::string(text));
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex: " + std::string(text));
  return out;
}

inline std::string hex_text(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// ifPhysAddress.1, the probe that finds units.
inline constexpr std::string_view probe_request =
    "30 28 02 01 00 04 06 70 75 62 6C 69 63 A0 1B 02 01 00 02 01 00 02 01 00 30 10 30 0E "
    "06 0A 2B 06 01 02 01 02 02 01 06 01 05 00";
// sysDescr.0
inline constexpr std::string_view description_request =
    "30 26 02 01 00 04 06 70 75 62 6C 69 63 A0 19 02 01 00 02 01 00 02 01 00 30 0E 30 0C "
    "06 08 2B 06 01 02 01 01 01 00 05 00";
// The private serial number, base port and name.
inline constexpr std::string_view serial_request =
    "30 2A 02 01 00 04 06 70 75 62 6C 69 63 A0 1D 02 01 00 02 01 00 02 01 00 30 12 30 10 "
    "06 0C 2B 06 01 04 01 99 11 01 01 02 07 00 05 00";
inline constexpr std::string_view base_port_request =
    "30 2A 02 01 00 04 06 70 75 62 6C 69 63 A0 1D 02 01 00 02 01 00 02 01 00 30 12 30 10 "
    "06 0C 2B 06 01 04 01 99 11 01 01 04 05 00 05 00";
inline constexpr std::string_view name_request =
    "30 2A 02 01 00 04 06 70 75 62 6C 69 63 A0 1D 02 01 00 02 01 00 02 01 00 30 12 30 10 "
    "06 0C 2B 06 01 04 01 99 11 01 01 03 02 00 05 00";

}  // namespace unitsim::testing
