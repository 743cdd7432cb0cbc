// Whether a key of the test's machine exists, as a test checks it after a
// program has made or removed the key.
#pragma once

#include "platform/registry.h"

namespace plat::testing {

// Whether `key_path` below HKEY_LOCAL_MACHINE opens for reading.
inline bool key_exists(const char* key_path) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, key_path, KEY_READ, &key) != 0) return false;
  reg_close_key(key);
  return true;
}

}  // namespace plat::testing
