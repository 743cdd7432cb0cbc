/*
 * Checks the settings store by its return codes, the bytes in the buffer and the exact diagnostic
 * lines it prints. Where output is compared, the values are stored or removed first and the
 * capture starts just before the call under test, so lines from the preparation stay out. The
 * later cases store values that are not text and use the path with no levels.
 */
#include "common/settings_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/testing/stdout_capture.h"
#include "platform/testing/temp_machine.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  // emplace ends an earlier capture and starts a new one, so a loop can call this for each row.
  // printed() needs a capture to have been started.
  void capture() { capture_.emplace(); }
  std::string printed() { return capture_->text(); }
  plat::testing::temp_machine machine_;
  std::optional<plat::testing::stdout_capture> capture_;
};

TEST_F(SettingsStoreTest, WriteCreatesEveryLevelAndReadsBack) {
  ASSERT_EQ(kiv_set_registry_string(QLX_KEY, "Port Base", "10005", 6), 0);
  char buffer[100];
  capture();
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Port Base", buffer, sizeof buffer), 0);
  EXPECT_EQ(printed(), "kiv_get_registry_string() returning 10005.\n");
  EXPECT_STREQ(buffer, "10005");
  EXPECT_EQ(std::atoi(buffer), 10005);
}

TEST_F(SettingsStoreTest, MissingLevelNamesItAndFails) {
  // The first two levels exist, so the walk fails at the third and the message names IP-QLX; error
  // 2 is ERROR_FILE_NOT_FOUND.
  const char* two_levels[] = {"SOFTWARE", "DEZ_ID", nullptr};
  plat::reg_key key = create_key(two_levels);
  ASSERT_NE(key, KEY_FAILED);
  plat::reg_close_key(key);
  char buffer[100] = "untouched";
  capture();
  EXPECT_EQ(kiv_get_registry_string(QLX_KEY, "Max Hops", buffer, sizeof buffer), -1);
  EXPECT_EQ(printed(),
            "Error opening key IP-QLX.  RegOpenKeyEx() returned error code 2.\n"
            "open_key() failed.\n");
}

TEST_F(SettingsStoreTest, ValueReadErrors) {
  struct row {
    const char* stored;  // null: no value
    int size;
    const char* output;
  };
  // The folder text is 40 characters, 41 bytes with its zero, and misses a buffer of 40 by one:
  // error 234 is ERROR_MORE_DATA. "short" takes 6 bytes and just fits.
  const row rows[] = {
      {nullptr, 100, "RegQueryValueEx returned error code 2.\n"},
      {"C:\\a folder of forty characters or more!", 40, "RegQueryValueEx returned error code 234.\n"},
      {"short", 6, "kiv_get_registry_string() returning short.\n"},
  };
  for (const row& r : rows) {
    // Removes the previous row's value but keeps the key, so the row without a value fails at the
    // value query and not at open_key().
    const plat::reg_key key = create_key(QLX_KEY);
    plat::reg_delete_value(key, "Configuration File Directory");
    plat::reg_close_key(key);
    if (r.stored != nullptr) {
      kiv_set_registry_string(QLX_KEY, "Configuration File Directory", r.stored,
                              static_cast<int>(std::strlen(r.stored) + 1));
    }
    char buffer[100];
    capture();
    const int result = kiv_get_registry_string(QLX_KEY, "Configuration File Directory", buffer, r.size);
    EXPECT_EQ(printed(), r.output) << r.size;
    EXPECT_EQ(result, std::string(r.output).rfind("kiv", 0) == 0 ? 0 : -1) << r.size;
  }
}

TEST_F(SettingsStoreTest, NumberTypedValueComesBackAsItsRawBytes) {
  const plat::reg_key key = create_key(QLX_KEY);
  const std::uint32_t number = 10005;  // bytes 15 27 00 00
  ASSERT_EQ(plat::reg_set_value(key, "Port Base", plat::REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), 0);
  const std::uint32_t unterminated = 0x41414141;  // "AAAA" without a zero
  ASSERT_EQ(plat::reg_set_value(key, "Max Hops", plat::REG_DWORD, reinterpret_cast<const BYTE*>(&unterminated), 4), 0);
  plat::reg_close_key(key);

  char buffer[100];
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Port Base", buffer, sizeof buffer), 0);
  // 10005 is 0x2715, stored low byte first: 15, then 27, which is an apostrophe, then the zero
  // that ends the text.
  EXPECT_STREQ(buffer, "\x15'");
  EXPECT_EQ(std::atoi(buffer), 0);
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Max Hops", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "AAAA") << "the text ends after the bytes read";
  char tight[4];
  EXPECT_EQ(kiv_get_registry_string(QLX_KEY, "Max Hops", tight, sizeof tight), -1)
      << "bytes that fill the buffer without a zero are not a text";
}

TEST_F(SettingsStoreTest, EmptyPathIsTheRootItself) {
  const char* root[] = {nullptr};
  const plat::reg_key key = open_key(root);
  ASSERT_NE(key, KEY_FAILED);
  plat::reg_key software = 0;
  EXPECT_EQ(plat::reg_create_key(key, "SOFTWARE", plat::KEY_READ, &software, nullptr), plat::ERROR_ACCESS_DENIED)
      << "the root is opened for reading";
  // The levels are created through another handle, since the one under test may only read; it can
  // then open SOFTWARE.
  plat::reg_close_key(create_key(QLX_KEY));
  EXPECT_EQ(plat::reg_open_key(key, "SOFTWARE", plat::KEY_READ, &software), 0);
  plat::reg_close_key(software);
  plat::reg_close_key(key);
}

TEST(KeyText, LevelsArePartedByBackslashes) {
  EXPECT_EQ(key_text(QLX_KEY), "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60");
  EXPECT_EQ(key_text(APP_PATHS_KEY), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IP-QLX");
  const char* none[] = {nullptr};
  EXPECT_EQ(key_text(none), "");
}

}  // namespace
