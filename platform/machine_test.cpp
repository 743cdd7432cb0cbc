/*
 * Tests the machine's folders, its version query and its settings against real folders and a real
 * registry. Most tests walk a table of rows: a row makes a temp_machine, store() writes its
 * settings into that machine's registry, and the function under test reads them back through the
 * environment and the registry. The later settings tests aim at the per-thread cache, which must
 * not outlive a change by any writer.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_machine.h"
#include "platform/version.h"
#include "platform/windows_folders.h"

namespace plat {
namespace {

using plat::testing::env_guard;

namespace fs = std::filesystem;


// A machine setting as it may be stored: text, a number, or not at all.
struct setting {
  // The default is none, so a row written as {} leaves its value out of the registry.
  enum kind { none, text, number } how = none;
  std::string words;
  DWORD value = 0;
};
setting as_text(std::string words) { return {setting::text, std::move(words), 0}; }
setting as_number(DWORD value) { return {setting::number, {}, value}; }

// Creates the settings key when needed and writes one value. A failed ASSERT here leaves only this
// function, not the test that called it.
void store(const char* name, const setting& what) {
  if (what.how == setting::none) return;
  reg_key key = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_ALL_ACCESS, &key, nullptr), 0);
  if (what.how == setting::text) {
    // The size counts the terminating zero, which is part of the stored text.
    EXPECT_EQ(reg_set_value(key, name, REG_SZ, reinterpret_cast<const BYTE*>(what.words.c_str()),
                            static_cast<DWORD>(what.words.size() + 1)),
              0);
  } else {
    EXPECT_EQ(reg_set_value(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&what.value), sizeof what.value),
              0);
  }
  reg_close_key(key);
}

TEST(MachineFolders, AreMadeUnderTheNamedRoot) {
  testing::temp_machine machine;
  const std::string root = machine.root();
  EXPECT_EQ(machine_root(), root);
  EXPECT_EQ(drive_c(), root + "/C");
  EXPECT_EQ(windows_folder(), "C:\\Windows");
  EXPECT_EQ(registry_file(), root + "/registry.db");
  // windows_folder() and system_folder() give drive paths, so host_path() maps them before the
  // disk is looked at; drive_c() is a host path already.
  for (const std::string& folder : {drive_c(), host_path(windows_folder()), host_path(system_folder())}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // rfind() from position 0 matches only at the start, so this checks that the folder lies
    // beneath the root.
    EXPECT_EQ(folder.rfind(root + "/", 0), 0u) << folder;
  }
}

TEST(MachineFolders, MissingRootIsMadeWithItsParents) {
  testing::temp_machine machine;
  const std::string deeper = machine.scratch() + "/not/yet/there";
  env_guard env;
  // Takes effect at once, because machine_root() reads the environment on each call.
  env.set("QUILLON_ROOT", deeper);
  EXPECT_EQ(machine_root(), deeper);
  EXPECT_TRUE(fs::is_directory(deeper));
  EXPECT_EQ(system_folder(), "C:\\Windows\\System32");
  EXPECT_TRUE(fs::is_directory(deeper + "/C/Windows/System32"));
}

TEST(MachineFolders, RootThatCannotBeMadeGivesEmptyPaths) {
  testing::temp_machine machine;
  const std::string blocker = machine.scratch() + "/plain-file";
  // A plain file in the place of a parent stops the folder from being made even for the root user,
  // whom permission bits would not stop.
  std::FILE* file = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  env_guard env;
  env.set("QUILLON_ROOT", blocker + "/machine");
  EXPECT_EQ(machine_root(), "");
  // The empty root has to carry through: simply appending to it would give "/C" here and
  // "/registry.db" below.
  EXPECT_EQ(drive_c(), "");
  EXPECT_EQ(windows_folder(), "");
  EXPECT_EQ(system_folder(), "");
  EXPECT_EQ(registry_file(), "");
}

TEST(MachineFolders, DefaultRootFollowsStateHomeThenHome) {
  testing::temp_machine machine;
  const std::string state = machine.scratch() + "/state";
  const std::string home = machine.scratch() + "/home";
  struct row {
    const char* name;
    // std::nullopt stands for a variable that is not set, an empty string for one set to nothing;
    // both must lead to the next choice.
    std::optional<std::string> quillon_root, state_home, home;
    std::string expected;
  } rows[] = {
      {"state home", std::nullopt, state, home, state + "/quillon/machine"},
      {"empty root falls back", std::string(), state, home, state + "/quillon/machine"},
      {"home without state home", std::nullopt, std::nullopt, home, home + "/.local/state/quillon/machine"},
      {"empty state home", std::nullopt, std::string(), home, home + "/.local/state/quillon/machine"},
      {"nothing to go by", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const row& r : rows) {
    env_guard env;
    // All three variables are set in each row, so the outcome does not depend on the environment
    // the tests run in.
    env.set("QUILLON_ROOT", r.quillon_root);
    env.set("XDG_STATE_HOME", r.state_home);
    env.set("HOME", r.home);
    EXPECT_EQ(machine_root(), r.expected) << r.name;
    // The last row has no root, so there is no folder to look for.
    if (!r.expected.empty()) {
      EXPECT_TRUE(fs::is_directory(r.expected)) << r.name;
    }
  }
}

// Pure text, with no disk or registry involved. A folder ending in a backslash gets a second one,
// and an empty folder or name still gets its separator.
TEST(MachineFolders, PathJoinAddsOneSeparatorWithoutLooking) {
  struct row {
    const char* folder;
    const char* name;
    const char* expected;
  } rows[] = {
      {"C:\\Program Files", "IP-QLX", "C:\\Program Files\\IP-QLX"},
      {"C:\\", "qlxconf.ini", "C:\\\\qlxconf.ini"},
      {"", "x.so", "\\x.so"},
      {"/m", "", "/m\\"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(path_join(r.folder, r.name), r.expected) << r.folder << " + " << r.name;
  }
}

// The platform id may be stored as text or as a number; machine_setting() turns the number 1 into
// "1", so both forms must choose the same folder.
TEST(MachineFolders, SystemFolderFollowsThePlatformId) {
  struct row {
    const char* name;
    setting platform;
    const char* folder;
  } rows[] = {
      {"no setting", {}, "System32"},
      {"text 2", as_text("2"), "System32"},
      {"text 1", as_text("1"), "System"},
      {"number 2", as_number(2), "System32"},
      {"number 1", as_number(1), "System"},
  };
  for (const row& r : rows) {
    // A new machine for each row, so neither a setting nor a folder left by the row before can
    // make this one pass.
    testing::temp_machine machine;
    store("Platform Id", r.platform);
    EXPECT_EQ(system_folder(), std::string("C:\\Windows\\") + r.folder) << r.name;
    EXPECT_TRUE(fs::is_directory(machine.root() + "/C/Windows/" + r.folder)) << r.name;
  }
}

// The default build depends on the platform, 1381 for NT and 950 for 95, while a stored build
// replaces it and leaves the platform as it is.
TEST(Version, ReportsTheWindowsTheMachinePlays) {
  struct row {
    const char* name;
    setting platform;
    setting build;
    DWORD platform_id;
    DWORD build_number;
  } rows[] = {
      {"defaults to NT 4.0", {}, {}, VER_PLATFORM_WIN32_NT, 1381},
      {"text 2", as_text("2"), {}, VER_PLATFORM_WIN32_NT, 1381},
      {"number 2", as_number(2), {}, VER_PLATFORM_WIN32_NT, 1381},
      {"text 1 is Windows 95", as_text("1"), {}, VER_PLATFORM_WIN32_WINDOWS, 950},
      {"number 1 is Windows 95", as_number(1), {}, VER_PLATFORM_WIN32_WINDOWS, 950},
      {"NT with a build of its own", as_text("2"), as_text("1057"), VER_PLATFORM_WIN32_NT, 1057},
      {"95 with a numeric build", as_number(1), as_number(1111), VER_PLATFORM_WIN32_WINDOWS, 1111},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    store("Platform Id", r.platform);
    store("Build Number", r.build);
    // Filled with a value no row expects, so a field the query fails to write shows up.
    os_version_info info{99, 99, 99, 99};
    ASSERT_EQ(get_version(&info), TRUE) << r.name;
    EXPECT_EQ(info.major_version, 4u) << r.name;
    EXPECT_EQ(info.minor_version, 0u) << r.name;
    EXPECT_EQ(info.build_number, r.build_number) << r.name;
    EXPECT_EQ(info.platform_id, r.platform_id) << r.name;
    EXPECT_EQ(platform_id(), r.platform_id) << r.name;
  }
}

// Only 1 and 2 name a platform. Any other value makes the query fail instead of falling back to
// the default, and platform_id() then gives 0.
TEST(Version, UnknownPlatformIdFailsTheQuery) {
  struct row {
    const char* name;
    setting platform;
  } rows[] = {
      {"text 3", as_text("3")},
      {"text 0", as_text("0")},
      {"words", as_text("NT")},
      {"number 0", as_number(0)},
      {"number 7", as_number(7)},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    store("Platform Id", r.platform);
    os_version_info info{};
    // Cleared first, so the code checked below must come from this query and not from an earlier
    // call.
    set_last_error(0);
    EXPECT_EQ(get_version(&info), FALSE) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_DATA) << r.name;
    EXPECT_EQ(platform_id(), 0u) << r.name;
  }
}

TEST(Version, NullInfoIsRefused) {
  testing::temp_machine machine;
  // Cleared so that the error seen below is the one this call sets.
  set_last_error(0);
  EXPECT_EQ(get_version(nullptr), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

// Only an empty result leads to the fallback. The number 0 becomes the text "0", which is not
// empty and so is returned; the largest DWORD shows that numbers are converted as unsigned.
TEST(MachineSetting, TextNumbersAndFallbacks) {
  struct row {
    const char* name;
    setting stored;
    const char* asked_for;
    std::string expected;
  } rows[] = {
      {"missing value", {}, "Trace", "fallback"},
      {"text", as_text("CP1252"), "ANSI Code Page", "CP1252"},
      {"name ignores case", as_text("CP1252"), "ansi code page", "CP1252"},
      {"empty text", as_text(""), "Trace", "fallback"},
      {"number", as_number(1381), "Build Number", "1381"},
      {"number zero", as_number(0), "Build Number", "0"},
      {"largest number", as_number(4294967295u), "Build Number", "4294967295"},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    // The key exists in every row, so a missing value is told apart from a
    // missing key (the next test).
    store("Other", as_text("x"));
    store(r.asked_for, r.stored);
    EXPECT_EQ(machine_setting(r.asked_for, "fallback"), r.expected) << r.name;
  }
}

// The whole text must be a count of 0 or more. "300 ms" parses as 300 but stops at the space, so
// the fallback applies; 7200000 is a valid count and is cut to the ceiling of 3600000. Zero is a
// value of its own, not a missing one.
TEST(MachineSetting, MillisecondsWithFallbackAndCeiling) {
  using ms = std::chrono::milliseconds;
  struct row {
    const char* name;
    setting stored;
    ms expected;
  } rows[] = {
      {"missing value", {}, ms(21000)},
      {"text", as_text("300"), ms(300)},
      {"number", as_number(300), ms(300)},
      {"zero", as_text("0"), ms(0)},
      {"above the ceiling", as_text("7200000"), ms(3600000)},
      {"negative", as_text("-5"), ms(21000)},
      {"not a number", as_text("soon"), ms(21000)},
      {"trailing text", as_text("300 ms"), ms(21000)},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    // Makes the settings key exist even in the row that stores no timeout.
    store("Other", as_text("x"));
    store("Connect Timeout", r.stored);
    EXPECT_EQ(machine_setting_ms("Connect Timeout", ms(21000), ms(3600000)), r.expected) << r.name;
  }
}

TEST(MachineSetting, ChangedSettingIsSeenAtOnce) {
  testing::temp_machine machine;
  // Values of one length, written in quick succession, so that the registry
  // files may keep their size from one change to the next.
  const char* const values[] = {"CP1252", "UTF-8!", "CP1251"};
  // Each value differs from the one before it, so an answer left over from the previous round
  // cannot pass. Each read also fills the cache that the next write has to make stale.
  for (int i = 0; i < 60; ++i) {
    const std::string value = values[i % 3];
    store("ANSI Code Page", as_text(value));
    ASSERT_EQ(machine_setting("ANSI Code Page", "fallback"), value) << "change " << i;
  }
}

// The settings are kept between calls; a change made anywhere ends that.
TEST(MachineSetting, ChangeByAnyWriterIsSeen) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each returns only
  // after its writer has finished: the thread is joined and the child process waited for.
  struct writer {
    const char* name;
    void (*write)(const std::string& value);
  } writers[] = {
      {"this thread", [](const std::string& value) { store("ANSI Code Page", as_text(value)); }},
      {"another thread",
       [](const std::string& value) { std::thread([&] { store("ANSI Code Page", as_text(value)); }).join(); }},
      {"another process",
       [](const std::string& value) {
         const pid_t pid = ::fork();
         // The child leaves through _exit(), which runs no destructors or exit handlers, so its
         // copy of the test's objects is not torn down alongside the parent's.
         if (pid == 0) {
           store("ANSI Code Page", as_text(value));
           ::_exit(0);
         }
         int status = 0;
         ::waitpid(pid, &status, 0);
       }},
  };
  for (const writer& w : writers) {
    testing::temp_machine machine;
    store("ANSI Code Page", as_text("CP1252"));
    // Puts the old value into this thread's cache; without this read the test could not tell a
    // refreshed cache from one that was never filled.
    ASSERT_EQ(machine_setting("ANSI Code Page", "fallback"), "CP1252") << w.name;
    // Another value of the same length.
    w.write("CP1251");
    EXPECT_EQ(machine_setting("ANSI Code Page", "fallback"), "CP1251") << w.name;
    // Asks again with no write in between, so the value must also hold once the cache has been
    // filled anew.
    EXPECT_EQ(machine_setting("ANSI Code Page", "fallback"), "CP1251") << w.name;
  }
}

// Nothing is stored, so opening the key already fails; read_setting() then gives empty text, just
// as for a missing value. The second call shows that an empty fallback comes back as it is.
TEST(MachineSetting, MissingKeyGivesTheFallback) {
  testing::temp_machine machine;
  EXPECT_EQ(machine_setting("Platform Id", "2"), "2");
  EXPECT_EQ(machine_setting("Trace", ""), "");
}

// Writes through the registry calls directly, because store() always ends its text with a zero and
// could not produce the first value.
TEST(MachineSetting, TextStopsAtItsFirstZeroAndNeedsNone) {
  testing::temp_machine machine;
  reg_key key = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_ALL_ACCESS, &key, nullptr), 0);
  // Three bytes with no zero at the end: the text's length has to come from the stored size.
  const char unterminated[] = {'1', '.', '0'};
  ASSERT_EQ(reg_set_value(key, "Winsock Version", REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                          sizeof unterminated),
            0);
  // The array holds 13 bytes, both zeros included, and sizeof passes them all on; the reader cuts
  // the text at index 5.
  const char two_texts[] = "UTF-8\0CP1252";
  ASSERT_EQ(reg_set_value(key, "ANSI Code Page", REG_SZ, reinterpret_cast<const BYTE*>(two_texts),
                          sizeof two_texts),
            0);
  reg_close_key(key);
  // The fallback differs from the stored text, so only a value really read from the registry
  // passes.
  EXPECT_EQ(machine_setting("Winsock Version", "1.1"), "1.0");
  EXPECT_EQ(machine_setting("ANSI Code Page", "x"), "UTF-8");
}

}  // namespace
}  // namespace plat
