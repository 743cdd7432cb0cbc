// For the IPX tests: reading answers as the workstation does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace unitsim::testing {

// The description in an answer to the description query, read as the
// workstation reads it: a = byte 26, b = byte 27 + 2a (both signed), the
// text zero-terminated at 28 + 2a + 2b, within the bytes received and at
// most 255 characters; nothing unless more than that many bytes came.
inline std::optional<std::string> read_description(std::string_view answer) {
  if (answer.size() < 28) return std::nullopt;
  const int a = static_cast<std::int8_t>(answer[26]);
  const int b = static_cast<std::int8_t>(answer[27]) + 2 * a;
  const long offset = 28 + 2L * a + 2L * b;
  if (offset < 0 || answer.size() <= static_cast<std::size_t>(offset)) return std::nullopt;
  std::string_view text = answer.substr(static_cast<std::size_t>(offset), 255);
  return std::string(text.substr(0, text.find('\0')));
}

}  // namespace unitsim::testing
