// rewrite_html_line on one line of a unit's HTML page (the input up to its
// first zero, at most 1023 characters, in the line buffer of its size).
#include <algorithm>
#include <cstring>

#include "access_app/link_rewriter.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Whether the rewriter has anything to look at: a window opener or a link keyword.
bool has_link_words(const std::string& line) {
  std::string lower = line;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return line.find("window.open") != std::string::npos || lower.find("href") != std::string::npos ||
         lower.find("src") != std::string::npos || lower.find("action") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data),
                                                                       std::min<std::size_t>(size, HTML_LINE_SIZE - 1)));
  GatewayConnection connection{};
  std::snprintf(connection.local_address, sizeof connection.local_address, "10.0.0.5");
  std::snprintf(connection.unit.unit_name, sizeof connection.unit.unit_name, "KSV_000123");
  std::vector<char> line(HTML_LINE_SIZE);
  std::memcpy(line.data(), text.data(), text.size());
  rewrite_html_line(connection, line.data());
  fuzz::require(fuzz::terminated(line.data(), line.size()), "the line stays terminated in its buffer");
  fuzz::require(has_link_words(text) || text == line.data(), "a line without links stays as it is");
  char tail[FORMS_TAIL_SIZE];
  read_forms_tail(tail);
  fuzz::require(fuzz::terminated(tail, sizeof tail), "the forms tail is terminated");
  return 0;
}
