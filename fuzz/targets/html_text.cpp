// Unit text escaped for our pages: any bytes, as a unit may send them, come
// out with nothing that ends a text or an attribute and read back the same;
// a name fit for a link needs no escaping.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "access_app/html_text.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// The text the escaped form stands for; nothing when an '&' opens none of
// the five entities.
std::optional<std::string> unescaped(std::string_view escaped) {
  static constexpr struct {
    std::string_view entity;
    char c;
  } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string text;
  for (std::size_t at = 0; at < escaped.size();) {
    if (escaped[at] != '&') {
      text += escaped[at++];
      continue;
    }
    const auto* found = std::find_if(std::begin(entities), std::end(entities),
                                     [&](const auto& e) { return escaped.substr(at).starts_with(e.entity); });
    if (found == std::end(entities)) return std::nullopt;
    text += found->c;
    at += found->entity.size();
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::exact_copy(data, size);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string page;
  append_html_text(page, text);
  fuzz::require(page.find_first_of("<>\"'") == std::string::npos, "no character that ends a text or an attribute");
  fuzz::require(page.size() <= 6 * text.size(), "a byte becomes at most six");
  fuzz::require(unescaped(page) == text, "the escaped text reads back as the text");
  fuzz::require(!is_link_name(text) || page == text, "a name fit for a link needs no escaping");
  return 0;
}
