// A test's hold on the settings store: storing a setting, reading one back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/settings_store.h"

// Stores `value` as the setting `name` below `path`.
inline void store_setting(key_path path, const char* name, const std::string& value) {
  ASSERT_EQ(kiv_set_registry_string(path, name, value.c_str(), static_cast<int>(value.size() + 1)), 0);
}

// The setting `name` below `path` (up to 99 characters), "(none)" when
// there is none.
inline std::string stored_setting(key_path path, const char* name) {
  char text[100];
  return kiv_get_registry_string(path, name, text, sizeof text) == 0 ? text : "(none)";
}
