/*
 * Reads and writes registry values by walking a key path down from the root. open_key and
 * create_key run the same walk with a different step for one level; the two value functions get a
 * key from one of them, make one platform call and close the key again. Failures print a line
 * where they occur, so a missing key gives one from walk and one from the value function.
 */
#include "common/settings_store.h"

#include "platform/console.h"
#include <cstring>

namespace {

using opener = LONG (*)(plat::reg_key parent, const char* name, plat::reg_key* out);

LONG open_level(plat::reg_key parent, const char* name, plat::reg_key* out) {
  return plat::reg_open_key(parent, name, plat::KEY_READ, out);
}

// An existing key is opened and a missing one created, so the walk need not know which levels are
// there.
LONG create_level(plat::reg_key parent, const char* name, plat::reg_key* out) {
  return plat::reg_create_key(parent, name, plat::KEY_READ | plat::KEY_WRITE, out, nullptr);
}

// Walks the path one level at a time from a handle of its own to
// HKEY_LOCAL_MACHINE; `call` names the platform call in the failure text.
plat::reg_key walk(key_path path, opener open_one, const char* call, DWORD access) {
  plat::reg_key current = 0;
  // Opening a null name gives a second handle to the root, so the loop may close current at every
  // level, and an empty path still returns a handle for the caller to close.
  const LONG root = plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, nullptr, access, &current);
  if (root != plat::ERROR_SUCCESS) {
    plat::console_printf("Error duplicating HKEY_LOCAL_MACHINE key.  RegOpenKeyEx() returned %d.\n", root);
    return KEY_FAILED;
  }
  for (key_path name = path; *name != nullptr; ++name) {
    plat::reg_key next = 0;
    const LONG result = open_one(current, *name, &next);
    if (result != plat::ERROR_SUCCESS) {
      plat::console_printf("Error opening key %s.  %s() returned error code %d.\n", *name, call, result);
      plat::reg_close_key(current);
      return KEY_FAILED;
    }
    // The child is open by now, so its parent can go; at most two handles are held at a time.
    plat::reg_close_key(current);
    current = next;
  }
  return current;
}

}  // namespace

plat::reg_key open_key(key_path path) { return walk(path, open_level, "RegOpenKeyEx", plat::KEY_READ); }

plat::reg_key create_key(key_path path) {
  return walk(path, create_level, "RegCreateKeyEx", plat::KEY_READ | plat::KEY_WRITE);
}

int kiv_get_registry_string(key_path path, const char* value_name, char* buffer, int size) {
  if (size <= 0) return -1;
  buffer[0] = '\0';
  const plat::reg_key key = open_key(path);
  if (key == KEY_FAILED) {
    plat::console_printf("open_key() failed.\n");
    return -1;
  }
  DWORD read = static_cast<DWORD>(size);
  LONG result = plat::reg_query_value(key, value_name, nullptr, reinterpret_cast<BYTE*>(buffer), &read);
  // Closed before the result is looked at, so the error return below has nothing left to release.
  plat::reg_close_key(key);
  // The bytes are taken as a text whatever their stored type; one that fills
  // the buffer without a terminating zero does not fit it.
  if (result == plat::ERROR_SUCCESS) {
    // read now holds the bytes stored. "short" with its zero is 6 bytes: a buffer of 100 gets
    // another zero behind it, while one of 6 is full and passes because memchr finds the zero.
    if (read < static_cast<DWORD>(size)) {
      buffer[read] = '\0';
    } else if (std::memchr(buffer, '\0', read) == nullptr) {
      result = static_cast<LONG>(plat::ERROR_MORE_DATA);
    }
  }
  if (result != plat::ERROR_SUCCESS) {
    plat::console_printf("RegQueryValueEx returned error code %d.\n", result);
    return -1;
  }
  plat::console_printf("kiv_get_registry_string() returning %s.\n", buffer);
  return 0;
}

int kiv_set_registry_string(key_path path, const char* value_name, const char* text, int count) {
  const plat::reg_key key = create_key(path);
  if (key == KEY_FAILED) {
    plat::console_printf("create_key() failed.\n");
    return -1;
  }
  const LONG result = plat::reg_set_value(key, value_name, plat::REG_SZ, reinterpret_cast<const BYTE*>(text),
                                          static_cast<DWORD>(count));
  plat::reg_close_key(key);
  if (result != plat::ERROR_SUCCESS) {
    plat::console_printf("RegSetValueEx returned error code %d.\n", result);
    return -1;
  }
  return 0;
}

std::string key_text(key_path path) {
  std::string text;
  for (; *path != nullptr; ++path) text += (text.empty() ? "" : "\\") + std::string(*path);
  return text;
}
