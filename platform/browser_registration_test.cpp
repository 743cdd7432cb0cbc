/*
 * Checks the browser lookup, the open command and the file type that a new machine's registry gets
 * from them. DesktopTest points the XDG variables and PATH at folders below its own machine, so
 * the host's desktop cannot affect the results. Tests then add programs, entries and defaults as
 * needed, and the lookup sees each change at its next call. The registry tests make a second
 * machine after the desktop is set up.
 */
#include "platform/browser_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// A desktop of the test's own: its lists, entries and programs in a folder
// of the test's machine.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = machine_.scratch() + "/desktop";
    fs::create_directories(top_ + "/config");
    fs::create_directories(top_ + "/data/applications");
    fs::create_directories(top_ + "/bin");
    env_.set("XDG_CONFIG_HOME", top_ + "/config");
    // The folder "none" is never created, so lookups there find no file and go on.
    env_.set("XDG_CONFIG_DIRS", top_ + "/none");
    env_.set("XDG_DATA_HOME", top_ + "/none");
    env_.set("XDG_DATA_DIRS", top_ + "/data");
    env_.set("PATH", top_ + "/bin");
    env_.set("QUILLON_BROWSER", std::nullopt);
  }
  // The lookup tests only for execute permission, so a bare script with mode 0755 is enough.
  void program(const char* name) {
    const std::string path = top_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
  }
  void entry(const char* file, const std::string& exec) {
    std::ofstream(top_ + "/data/applications/" + file) << "[Desktop Entry]\nName=Web\nExec=" << exec << "\n";
  }
  // Puts a decoy under [Added Associations] ahead of the given lines: other.desktop must not be
  // taken as the default.
  void defaults(const std::string& lines) {
    std::ofstream(top_ + "/config/mimeapps.list") << "[Added Associations]\ntext/html=other.desktop;\n"
                                                   << "[Default Applications]\n" << lines;
  }

  testing::temp_machine machine_;
  testing::env_guard env_;
  std::string top_;
};

// Chromium is installed too and leads the list of known names, so getting firefox shows that the
// desktop's default was used. It also shows that the first of several entries is taken.
TEST_F(DesktopTest, TheDesktopsDefaultComesFirst) {
  program("chromium");
  program("firefox");
  entry("firefox.desktop", "firefox %u");
  defaults("x-scheme-handler/http=firefox.desktop;chromium.desktop;\n");
  EXPECT_EQ(default_browser_program(), top_ + "/bin/firefox");
}

TEST_F(DesktopTest, TheEnvironmentNamesTheBrowser) {
  program("chromium");
  program("other-browser");
  env_.set("QUILLON_BROWSER", "other-browser");
  EXPECT_EQ(default_browser_program(), top_ + "/bin/other-browser");
  // Set but empty means no browser, even with chromium on PATH.
  env_.set("QUILLON_BROWSER", "");
  EXPECT_EQ(default_browser_program(), "");
}

TEST_F(DesktopTest, WithoutADefaultAKnownBrowserOnThePath) {
  program("firefox");
  EXPECT_EQ(default_browser_program(), top_ + "/bin/firefox");
  // Chromium is added second yet wins, as the order of the known names decides.
  program("chromium");
  EXPECT_EQ(default_browser_program(), top_ + "/bin/chromium");
  fs::remove_all(top_ + "/bin");
  EXPECT_EQ(default_browser_program(), "");
}

TEST(BrowserOpenCommand, EachBrowserOnAProfileOfItsOwn) {
  const std::pair<const char*, const char*> rows[] = {
      {"/usr/bin/chromium", "\"/usr/bin/chromium\" \"--user-data-dir=/m/p\" --no-first-run --no-default-browser-check \"%1\""},
      {"/opt/google/chrome/google-chrome",
       "\"/opt/google/chrome/google-chrome\" \"--user-data-dir=/m/p\" --no-first-run --no-default-browser-check \"%1\""},
      {"/usr/bin/firefox", "\"/usr/bin/firefox\" --new-instance --profile \"/m/p\" \"%1\""},
      {"/usr/bin/epiphany", "\"/usr/bin/epiphany\" \"%1\""},
      {"", ""},
  };
  for (const auto& [program, command] : rows) EXPECT_EQ(browser_open_command(program, "/m/p"), command) << program;
}

// The default value of a key under HKEY_LOCAL_MACHINE, or a marker in parentheses, so that a
// failed comparison tells a missing key from a missing or non-string value.
std::string default_text(const char* path) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ, &key) != 0) return "(no key)";
  char text[300] = "";
  DWORD size = sizeof text;
  DWORD type = 0;
  const LONG rc = reg_query_value(key, "", &type, reinterpret_cast<BYTE*>(text), &size);
  reg_close_key(key);
  return rc == 0 && type == REG_SZ ? text : "(no value)";
}

TEST_F(DesktopTest, ANewMachineOpensPagesInTheDefaultBrowser) {
  program("chromium");
  // The fixture's machine_ is constructed before SetUp changes the environment, so this test needs
  // a machine of its own.
  testing::temp_machine machine;
  env_.set("QUILLON_BROWSER", std::nullopt);  // its registry is made now, with this desktop
  EXPECT_EQ(default_text("SOFTWARE\\Classes\\.htm"), "htmlfile");
  const std::string profile = machine.root() + "/browser-profile";
  EXPECT_EQ(default_text("SOFTWARE\\Classes\\htmlfile\\Shell\\Open\\command"),
            browser_open_command(top_ + "/bin/chromium", profile));
  // The profile folder must exist as well as be named in the command.
  EXPECT_TRUE(fs::is_directory(profile));
}

// The fixture's bin folder stays empty here, so the lookup finds no program and even the .htm key
// must be absent.
TEST_F(DesktopTest, WithoutABrowserNoFileTypeIsRegistered) {
  testing::temp_machine machine;
  env_.set("QUILLON_BROWSER", std::nullopt);
  EXPECT_EQ(default_text("SOFTWARE\\Classes\\.htm"), "(no key)");
}

}  // namespace
}  // namespace plat
