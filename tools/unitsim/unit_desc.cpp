/*
 * Turns the text of one configuration value into a number or a protocol set, and reports text it
 * can't take as a config_error that begins with the caller's `what`. Plain decimal digits go
 * through parse_number; the other number parsers deal with a hex prefix or a size suffix
 * themselves and then check the range.
 */
#include "tools/unitsim/unit_desc.h"

#include <charconv>
#include <limits>

namespace unitsim {

std::uint64_t parse_number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no blanks and, for an unsigned type, no sign. It stops at the first character
  // that is no digit, so "12x" is caught by ptr != end, and a number beyond 64 bits by ec.
  if (text.empty() || ec != std::errc{} || ptr != end) {
    throw config_error(std::string(what) + ": not a number: '" + std::string(text) + "'");
  }
  return value;
}

std::uint16_t parse_socket_number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    const std::string_view digits = text.substr(2);
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
    if (digits.empty() || ec != std::errc{} || ptr != end) {
      throw config_error(std::string(what) + ": not a number: '" + std::string(text) + "'");
    }
  } else {
    value = parse_number(text, what);
  }
  // Checked while the value still has 64 bits: the cast would turn 0x10000 into 0.
  if (value < 1 || value > 65535) throw config_error(std::string(what) + ": must be 1..65535");
  return static_cast<std::uint16_t>(value);
}

protocol_set parse_protocols(std::string_view text, std::string_view what) {
  protocol_set protocols{false, false};
  std::string_view rest = text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    // An unknown item is bound to the ipx flag too, but the next test throws before the flag is
    // set. A flag that is already set means a repeated item, as in "ip,ip". An empty item, from
    // empty text or a trailing comma, is refused as well.
    bool& speaks = item == "ip" ? protocols.ip : protocols.ipx;
    if ((item != "ip" && item != "ipx") || speaks) {
      throw config_error(std::string(what) + ": expected ip, ipx or ip,ipx: '" + std::string(text) + "'");
    }
    speaks = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return protocols;
}

std::uint64_t parse_byte_count(std::string_view text, std::string_view what) {
  std::uint64_t multiplier = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': multiplier = 1ULL << 10; break;
      case 'm': case 'M': multiplier = 1ULL << 20; break;
      case 'g': case 'G': multiplier = 1ULL << 30; break;
      default: break;
    }
    if (multiplier != 1) text.remove_suffix(1);
  }
  const std::uint64_t value = parse_number(text, what);
  // Dividing avoids a product that could wrap. The extra half keeps results below 2^63: with G the
  // largest number taken is 8589934591.
  if (value > std::numeric_limits<std::uint64_t>::max() / multiplier / 2) {
    throw config_error(std::string(what) + ": too large");
  }
  return value * multiplier;
}

}  // namespace unitsim
