/*
 * Reads and writes registry texts under HKEY_LOCAL_MACHINE and converts texts between ANSI and the
 * form monitors use. Each registry helper works through a handle of its own, so nothing is kept
 * between calls. platform_id() decides the form in both directions, for texts handed to a monitor
 * and for texts it wrote.
 */
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/spooler_internal.h"
#include "platform/version.h"

namespace plat::spooler {

std::optional<std::vector<std::string>> subkeys(const std::string& key) {
  std::vector<std::string> names;
  reg_key handle = 0;
  LONG result = reg_open_key(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ, &handle);
  if (result == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return names;
  char name[256];
  for (DWORD i = 0; result == ERROR_SUCCESS; ++i) {
    // Holds the buffer size going in and the name's length coming out, so it is set again for each
    // subkey.
    DWORD length = sizeof name;
    result = reg_enum_key(handle, i, name, &length);
    if (result == ERROR_SUCCESS) names.emplace_back(name, length);
  }
  reg_close_key(handle);
  // Running out of items is the normal end; after another code the names gathered so far are
  // dropped.
  if (result != static_cast<LONG>(ERROR_NO_MORE_ITEMS)) {
    set_last_error(static_cast<DWORD>(result));
    return std::nullopt;
  }
  return names;
}

std::string read_text(const std::string& key, const char* value) {
  reg_key handle = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char text[1024];
  // The byte held back keeps text[size] inside the buffer when a value fills all 1023 bytes.
  DWORD size = sizeof text - 1;
  const LONG result = reg_query_value(handle, value, nullptr, reinterpret_cast<BYTE*>(text), &size);
  reg_close_key(handle);
  if (result != ERROR_SUCCESS) return {};
  text[size] = '\0';
  return text;
}

platform_text::platform_text(const std::string& ansi)
    : wide_(platform_id() == VER_PLATFORM_WIN32_NT), ansi_(ansi) {
  if (!wide_) return;
  // Length -1 counts the terminator too: "LPT1" takes 5 units. If conversion fails, a single zero
  // unit makes get() yield an empty text.
  const int units = ansi_to_wide(ansi_.c_str(), -1, nullptr, 0);
  wide_text_.assign(static_cast<std::size_t>(units > 0 ? units : 1), u'\0');
  if (units > 0) ansi_to_wide(ansi_.c_str(), -1, wide_text_.data(), units);
}

// The pointer leads into this object and must not outlive it.
spool_text platform_text::get() const {
  return wide_ ? static_cast<spool_text>(wide_text_.c_str()) : static_cast<spool_text>(ansi_.c_str());
}

BOOL write_texts(const std::string& key, const std::vector<std::pair<const char*, std::string>>& values) {
  reg_key handle = 0;
  LONG result = reg_create_key(HKEY_LOCAL_MACHINE, key.c_str(), KEY_ALL_ACCESS, &handle, nullptr);
  for (auto value = values.begin(); result == ERROR_SUCCESS && value != values.end(); ++value) {
    result = reg_set_value(handle, value->first, REG_SZ, reinterpret_cast<const BYTE*>(value->second.c_str()),
                           static_cast<DWORD>(value->second.size() + 1));
  }
  if (handle != 0) reg_close_key(handle);
  return answer(result);
}

BOOL answer(LONG result) {
  if (result == ERROR_SUCCESS) return TRUE;
  set_last_error(static_cast<DWORD>(result));
  return FALSE;
}

}  // namespace plat::spooler

namespace plat {

std::string spool_text_to_ansi(spool_text text) {
  if (platform_id() != VER_PLATFORM_WIN32_NT) return static_cast<const char*>(text);
  const auto* wide = static_cast<const char16_t*>(text);
  const int bytes = wide_to_ansi(wide, -1, nullptr, 0);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  wide_to_ansi(wide, -1, ansi.data(), bytes);
  // Drops the terminator that the count included: 5 bytes become the 4 of "LPT1".
  ansi.resize(static_cast<std::size_t>(bytes - 1));
  return ansi;
}

}  // namespace plat
