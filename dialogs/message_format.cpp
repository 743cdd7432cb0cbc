/*
 * Copies the pattern in one pass, putting in an argument at each numbered mark; inserted text is
 * not scanned again, so an argument holding "%1" comes out unchanged.
 */
#include "dialogs/message_format.h"

#include <vector>

namespace dlg {

std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> values(args);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < values.size()) out += values[index];
      // Skips the digit too, so "%12" gives the first argument followed by "2".
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace dlg
