/*
 * Builds a message from an error code: words_of() picks fixed words and error_text() adds the
 * number, or gives the number alone.
 */
#include "platform/error_text.h"

namespace plat {
namespace {

// The words suit registry calls: ERROR_INVALID_HANDLE, for one, is told as a key that is not open.
const char* words_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "no such key or value";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "the key is not open";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_DISK_FULL: return "the registry's disk is full";
    case ERROR_BAD_PATHNAME: return "the key's path is not valid";
    case ERROR_CANTOPEN: return "the registry file is damaged or locked";
    case ERROR_CANTREAD: return "the registry file cannot be read";
    case ERROR_CANTWRITE: return "the registry file cannot be written";
    case ERROR_KEY_DELETED: return "the key has been deleted";
    // Null makes error_text() fall back to "error N".
    default: return nullptr;
  }
}

}  // namespace

std::string error_text(DWORD code) {
  const std::string number = "error " + std::to_string(code);
  const char* words = words_of(code);
  return words == nullptr ? number : std::string(words) + " (" + number + ")";
}

}  // namespace plat
