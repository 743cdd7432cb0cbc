/*
 * Reads each setting as text into a buffer of the caller's size and converts it; a non-zero result
 * from the store selects the default.
 */
#include "access_app/kav_settings.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/settings_store.h"

bool search_enabled(const char* value_name, int buffer_size) {
  std::vector<char> text(static_cast<std::size_t>(buffer_size));
  if (kiv_get_registry_string(KAV_KEY, value_name, text.data(), buffer_size) != 0) return true;
  return ::strcasecmp(text.data(), "No") != 0;
}

int search_hop_limit(int buffer_size) {
  std::vector<char> text(static_cast<std::size_t>(buffer_size));
  if (kiv_get_registry_string(KAV_KEY, "Discovery Max Hops", text.data(), buffer_size) != 0) return 2;
  // No range is applied here: "7x" gives 7, "letters" 0 and "-3" gives -3. The default 2 covers a
  // failed read, not bad text.
  return static_cast<int>(std::strtol(text.data(), nullptr, 10));
}

int parse_hops(const char* text) {
  const std::size_t length = std::strlen(text);
  // More than nine digits cannot be a hop count; refusing them keeps the
  // value within an int.
  if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length) return -1;
  return std::atoi(text);
}
