#include "access_app/html_text.h"

#include <algorithm>

namespace {

// The entity for a character that cannot stand in HTML text; null for the
// others.
const char* entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

bool is_link_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

void append_html_text(std::string& page, std::string_view text) {
  for (const char c : text) {
    if (const char* escaped = entity(c)) {
      page += escaped;
    } else {
      page += c;
    }
  }
}

bool is_link_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_link_character);
}
