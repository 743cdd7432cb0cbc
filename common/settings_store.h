// The settings store: text values below HKEY_LOCAL_MACHINE, reached by a key
// path (key names in order, closed by a null entry). Every call opens the keys
// it needs and closes them before it returns. Diagnostic lines go to standard
// output.
//
// Thread-safe: no state is kept between calls.
#pragma once

#include <string>

#include "platform/registry.h"

// A key path: names in order, closed by nullptr. {nullptr} is HKEY_LOCAL_MACHINE.
using key_path = const char* const*;

inline constexpr plat::reg_key KEY_FAILED = static_cast<plat::reg_key>(-1);

// Opens the key for reading; KEY_FAILED on failure. The caller closes it.
plat::reg_key open_key(key_path path);

// Opens the key for reading and writing, creating missing levels; KEY_FAILED
// on failure. The caller closes it.
plat::reg_key create_key(key_path path);

// Reads a value as text into `buffer` (`size` bytes): 0 on success, -1
// otherwise (the buffer is then not to be used).
int kiv_get_registry_string(key_path path, const char* value_name, char* buffer, int size);

// Stores `count` bytes of `text` (its length plus 1) as a text value: 0 on
// success, -1 otherwise.
int kiv_set_registry_string(key_path path, const char* value_name, const char* text, int count);

// The key path as one text, its levels parted by backslashes.
std::string key_text(key_path path);

// Key paths of the settings.
inline constexpr const char* QLX_KEY[] = {"SOFTWARE", "DEZ_ID", "IP-QLX", "2.60", nullptr};
inline constexpr const char* KAV_KEY[] = {"SOFTWARE", "RUD-EDA", "KAV", "3.72", nullptr};
// Where the installation tells the system the product's folder ("Path").
inline constexpr const char* APP_PATHS_KEY[] = {"SOFTWARE",  "Microsoft", "Windows", "CurrentVersion",
                                                "App Paths", "IP-QLX",    nullptr};
