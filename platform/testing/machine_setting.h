// Sets a setting of the test's machine (machine_settings.h) as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/machine_settings.h"
#include "platform/registry.h"

namespace plat::testing {

inline void set_machine_setting(const char* name, const std::string& text) {
  reg_key key = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_ALL_ACCESS, &key, nullptr), 0);
  EXPECT_EQ(reg_set_value(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)),
            0);
  reg_close_key(key);
}

}  // namespace plat::testing
