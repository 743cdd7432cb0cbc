#include "tools/unitsim/unit_desc.h"

#include <charconv>
#include <limits>

namespace unitsim {

std::uint64_t parse_number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) {
    throw config_error(std::string(what) + ": not a number: '" + std::string(text) + "'");
  }
  return value;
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
  if (value > std::numeric_limits<std::uint64_t>::max() / multiplier / 2) {
    throw config_error(std::string(what) + ": too large");
  }
  return value * multiplier;
}

}  // namespace unitsim
