// libostrav.so as an installation script uses it: loaded by name at run time,
// its calls looked up and called with a window, a number and a text.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "installer/monitor_registrations.h"
#include "installer/ostrav.h"
#include "platform/drives.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/machine_settings.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::scripted_message_boxes;
using plat::testing::temp_machine;

// Filler monitors are written straight under this key, which skips the spooler's checks and needs
// no library file for each.
constexpr const char* MONITORS_KEY = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
// Put into the last error before a call. If it is still there afterwards, nothing in that call set
// an error, which the tests take as proof that the spooler was not asked.
constexpr DWORD UNTOUCHED = 0xC0FFEE;

std::string ostrav_path() { return plat::testing::lib_dir() + "/libostrav.so"; }

// Pointers stay null when the load or a lookup fails, and SetUp checks each of them before a test
// can call through it.
struct ostrav {
  void* library = nullptr;
  ostrav_fn is_installed = nullptr;
  ostrav_fn ins = nullptr;
  ostrav_fn install = nullptr;
  ostrav_fn remove = nullptr;
};

// The library, loaded once for the whole run as a script would load it.
const ostrav& library() {
  // The lambda runs on the first call of library(). The handle is not closed, so the function
  // pointers stay valid for the whole run, across the machines of the different tests.
  static const ostrav loaded = [] {
    ostrav result;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test. RTLD_LOCAL
    // keeps the library's names out of the global scope, so they are reached through this handle.
    result.library = ::dlopen(ostrav_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (result.library == nullptr) return result;
    result.is_installed = reinterpret_cast<ostrav_fn>(::dlsym(result.library, "isMonitorInstalled"));
    result.ins = reinterpret_cast<ostrav_fn>(::dlsym(result.library, "vxIns"));
    result.install = reinterpret_cast<ostrav_fn>(::dlsym(result.library, "vxInstallMonitor"));
    result.remove = reinterpret_cast<ostrav_fn>(::dlsym(result.library, "vxDeleteMonitor"));
    return result;
  }();
  return loaded;
}

// Calls as a script does: a window and a number that the calls leave alone.
int call(ostrav_fn fn, const char* text) {
  std::int32_t value = 77;
  int window = 0;
  const int result = fn(&window, &value, text);
  // Every call made through this helper also checks that the number came back as it went in.
  EXPECT_EQ(value, 77);
  return result;
}

using installer_testing::registration;
using installer_testing::registrations;

void set_platform_id(const char* id) { plat::testing::set_machine_setting("Platform Id", id); }

// Googletest builds the fixture anew for each test, so registrations, settings and recorded boxes
// do not carry over, although the loaded library does.
class OstravTest : public ::testing::Test {
 protected:
  // ASSERT stops the test before a null pointer can be called. The port monitor is copied last
  // because a registration whose library file is missing is refused with ERROR_MOD_NOT_FOUND.
  void SetUp() override {
    ASSERT_NE(library().library, nullptr) << ::dlerror();
    ASSERT_NE(library().is_installed, nullptr);
    ASSERT_NE(library().ins, nullptr);
    ASSERT_NE(library().install, nullptr);
    ASSERT_NE(library().remove, nullptr);
    monitor_library("libbrevik.so");
  }

  // A copy of the port monitor in the system folder under `name`.
  void monitor_library(const std::string& name) {
    // The system folder is asked for on each call, since its name depends on the platform set at
    // that moment. copy_file does not make missing folders, so this must come first.
    fs::create_directories(plat::host_path(plat::system_folder()));
    fs::copy_file(plat::testing::lib_dir() + "/libbrevik.so", plat::host_path(plat::path_join(plat::system_folder(), name)),
                  fs::copy_options::overwrite_existing);
  }

  temp_machine machine_;
  scripted_message_boxes boxes_;
};

TEST(OstravExports, ExactlyTheFourCalls) {
  ASSERT_TRUE(fs::exists("/usr/bin/nm"));
  // With these options nm prints the dynamic symbols the library defines, one a line, as address,
  // kind and name. A helper exported by accident would show up as an extra name.
  const auto listed = plat::testing::run_program({"/usr/bin/nm", "-D", "--defined-only", ostrav_path()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<std::string> names;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    if (words >> address >> kind >> name) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // The expected list is in byte order to match the sort, so "vxIns" stands before
  // "vxInstallMonitor", which it begins.
  EXPECT_EQ(names, (std::vector<std::string>{"isMonitorInstalled", "vxDeleteMonitor", "vxIns", "vxInstallMonitor"}));

  void* handle = ::dlopen(ostrav_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  for (const char* name : {"isMonitorInstalled", "vxIns", "vxInstallMonitor", "vxDeleteMonitor"}) {
    EXPECT_NE(::dlsym(handle, name), nullptr) << name;
  }
  ::dlclose(handle);
}

TEST_F(OstravTest, IsMonitorInstalledComparesWithoutLetterCase) {
  EXPECT_EQ(call(library().is_installed, "IP-QLX"), 0) << "no monitors yet";
  ASSERT_EQ(call(library().install, "IP-QLX|libbrevik.so"), 1);
  ASSERT_EQ(call(library().install, "Zeta Port|libbrevik.so"), 1);
  struct row {
    const char* name;
    int expected;
  };
  // The rows giving 0 are near misses: one letter short, one too many, a trailing space, another
  // punctuation mark. They rule out matching by prefix or after trimming. A null name must give 0
  // as well.
  for (const row& r : {row{"IP-QLX", 1}, row{"ip-qlx", 1}, row{"Ip-QlX", 1}, row{"zeta port", 1},
                       row{"ZETA PORT", 1}, row{"IP-QL", 0}, row{"IP-QLXX", 0}, row{"IP-QLX ", 0},
                       row{"IP_QLX", 0}, row{"", 0}, row{nullptr, 0}}) {
    EXPECT_EQ(call(library().is_installed, r.name), r.expected) << (r.name != nullptr ? r.name : "(null)");
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OstravTest, IsMonitorInstalledLooksIntoTenThousandBytesOnly) {
  ASSERT_EQ(call(library().install, "IP-QLX|libbrevik.so"), 1);
  // Each listed monitor takes a pointer and its name with the zero after it.
  const std::string filler(60, 'f');
  // The 4 is for the digits added to each filler name and the 1 for its closing zero.
  const std::size_t entry = sizeof(plat::monitor_info_1) + filler.size() + 4 + 1;
  // IP-QLX takes its structure plus 7 bytes. With an 8-byte structure that is 15, and an entry is
  // 73, so 9985 / 73 gives 136 fillers: 9943 bytes in all. One more makes 10016, just over the
  // limit.
  const std::size_t fitting = (10000 - (sizeof(plat::monitor_info_1) + 7)) / entry;
  auto add_fillers = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      char number[8];
      // Padding to four digits keeps every entry the same size, which the count above relies on.
      std::snprintf(number, sizeof number, "%04zu", i);
      plat::reg_key key = 0;
      ASSERT_EQ(plat::reg_create_key(plat::HKEY_LOCAL_MACHINE,
                                     (std::string(MONITORS_KEY) + "\\" + filler + number).c_str(),
                                     plat::KEY_ALL_ACCESS, &key, nullptr),
                0);
      plat::reg_close_key(key);
    }
  };
  add_fillers(0, fitting);
  DWORD needed = 0, count = 0;
  // A null buffer of size 0 asks just for the bytes needed, so the test confirms its own
  // arithmetic before it judges the library.
  plat::enum_monitors(nullptr, 1, nullptr, 0, &needed, &count);
  ASSERT_LE(needed, 10000u);
  EXPECT_EQ(call(library().is_installed, "ip-qlx"), 1);
  add_fillers(fitting, fitting + 1);
  plat::enum_monitors(nullptr, 1, nullptr, 0, &needed, &count);
  ASSERT_GT(needed, 10000u);
  // The monitor is still registered, but the list no longer fits. A result of 0 therefore does not
  // prove that a monitor is absent.
  EXPECT_EQ(call(library().is_installed, "ip-qlx"), 0);
}

TEST_F(OstravTest, VxInsRegistersForWindowsNtAndComplainsInABoxTheSecondTime) {
  EXPECT_EQ(call(library().ins, "IP-QLX|libbrevik.so"), 1);
  EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", "Windows NT x86", "libbrevik.so"}}));
  EXPECT_TRUE(boxes_.shown().empty());

  EXPECT_EQ(call(library().ins, "IP-QLX|libbrevik.so"), 0);
  // Read after the box was shown, so vxIns has to leave the spooler's error in place for its
  // caller.
  EXPECT_EQ(plat::get_last_error(), plat::ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "addmon");
  EXPECT_EQ(boxes_.shown()[0].caption, "failure");
  EXPECT_EQ(boxes_.shown()[0].style, plat::MB_OK);
  EXPECT_EQ(registrations().size(), 1u);
}

TEST_F(OstravTest, VxInstallMonitorFailsWithoutABox) {
  EXPECT_EQ(call(library().install, "IP-QLX|libbrevik.so"), 1);
  EXPECT_EQ(call(library().install, "IP-QLX|libbrevik.so"), 0);
  // The spooler's check for duplicates ignores letter case too, and the spelling registered first
  // is the one kept.
  EXPECT_EQ(call(library().install, "ip-qlx|libbrevik.so"), 0);
  EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", "Windows NT x86", "libbrevik.so"}}));
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OstravTest, EnvironmentFollowsThePlatform) {
  struct row {
    const char* platform_id;
    const char* environment;  // null: refused, nothing registered
  };
  for (const row& r : {row{"2", "Windows NT x86"}, row{"1", "Windows 95"}, row{"3", nullptr}, row{"0", nullptr}}) {
    // Must come before monitor_library, which copies into the system folder of the platform now
    // set.
    set_platform_id(r.platform_id);
    // Windows 95 has a system folder of another name.
    if (r.environment != nullptr) monitor_library("libbrevik.so");
    for (const ostrav_fn fn : {library().ins, library().install}) {
      const int added = call(fn, "IP-QLX|libbrevik.so");
      if (r.environment == nullptr) {
        EXPECT_EQ(added, 0) << r.platform_id;
        EXPECT_TRUE(registrations().empty()) << r.platform_id;
      } else {
        EXPECT_EQ(added, 1) << r.platform_id;
        EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", r.environment, "libbrevik.so"}}))
            << r.platform_id;
        // Without this removal the second call of the pair would be refused as a duplicate.
        EXPECT_EQ(call(library().remove, "IP-QLX"), 1);
      }
    }
  }
  EXPECT_TRUE(boxes_.shown().empty()) << "a platform not known is no failure of the spooler";
}

TEST_F(OstravTest, TextIsCutAtTheFirstBar) {
  // A later bar is part of the library's file name.
  EXPECT_EQ(call(library().install, "IP-QLX|libbrevik.so|2"), 0);
  // The plain libbrevik.so exists, so this error shows that the spooler was asked for
  // "libbrevik.so|2", the whole rest of the text.
  EXPECT_EQ(plat::get_last_error(), plat::ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(registrations().empty());
  monitor_library("libbrevik.so|2");
  EXPECT_EQ(call(library().install, "IP-QLX|libbrevik.so|2"), 1);
  EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", "Windows NT x86", "libbrevik.so|2"}}));
}

TEST_F(OstravTest, TextsOfEightyCharactersOrMoreAreRefused) {
  // Library names that make the text 79 and 80 characters long; both exist.
  const std::string prefix = "IP-QLX|";
  // The prefix has 7 characters, so this name gets 72 and the next one 73, for texts of 79 and 80.
  const std::string fits(79 - prefix.size(), 'a');
  const std::string too_long(80 - prefix.size(), 'b');
  monitor_library(fits);
  monitor_library(too_long);
  for (const ostrav_fn fn : {library().ins, library().install}) {
    plat::set_last_error(UNTOUCHED);
    EXPECT_EQ(call(fn, (prefix + too_long).c_str()), 0);
    EXPECT_EQ(call(fn, (prefix + too_long + "cccccccccccccccccccccccccccccccccccccccccc").c_str()), 0);
    EXPECT_EQ(plat::get_last_error(), UNTOUCHED) << "the spooler is not asked";
    EXPECT_TRUE(registrations().empty());
    EXPECT_EQ(call(fn, (prefix + fits).c_str()), 1);
    EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", "Windows NT x86", fits}}));
    EXPECT_EQ(call(library().remove, "IP-QLX"), 1);
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OstravTest, TextsWithoutABarAreRefusedBeforeTheSpooler) {
  // An empty or null text counts as having no bar. "IP-QLX|" does have one and gets as far as the
  // spooler, as the next test shows.
  for (const char* text : {"IP-QLX", "libbrevik.so", "", static_cast<const char*>(nullptr)}) {
    for (const ostrav_fn fn : {library().ins, library().install}) {
      plat::set_last_error(UNTOUCHED);
      EXPECT_EQ(call(fn, text), 0);
      EXPECT_EQ(plat::get_last_error(), UNTOUCHED);
    }
  }
  EXPECT_TRUE(registrations().empty());
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OstravTest, SpoolerRefusalsGiveZero) {
  struct row {
    const char* text;
    DWORD error;
  };
  // The file exists at this path, so the refusal is for giving a path where a bare file name is
  // wanted. The string must outlive the rows, which keep a pointer into it.
  const std::string absolute = "IP-QLX|" + plat::path_join(plat::system_folder(), "libbrevik.so");
  const std::vector<row> rows = {
      {"IP-QLX|../libbrevik.so", plat::ERROR_INVALID_NAME},
      {absolute.c_str(), plat::ERROR_INVALID_NAME},
      {"IP-QLX|", plat::ERROR_INVALID_NAME},
      {"IP-QLX|..", plat::ERROR_INVALID_NAME},
      {"|libbrevik.so", plat::ERROR_INVALID_PARAMETER},
      {"IP-QLX|libnothing.so", plat::ERROR_MOD_NOT_FOUND},
  };
  // Boxes expected so far: vxInstallMonitor must leave the number alone and vxIns must raise it by
  // one for each row.
  std::size_t boxes = 0;
  for (const row& r : rows) {
    EXPECT_EQ(call(library().install, r.text), 0) << r.text;
    EXPECT_EQ(plat::get_last_error(), r.error) << r.text;
    EXPECT_EQ(boxes_.shown().size(), boxes) << r.text;
    EXPECT_EQ(call(library().ins, r.text), 0) << r.text;
    EXPECT_EQ(plat::get_last_error(), r.error) << r.text;
    ASSERT_EQ(boxes_.shown().size(), ++boxes) << r.text;
    EXPECT_EQ(boxes_.shown().back().text, "addmon");
  }
  EXPECT_TRUE(registrations().empty());
}

TEST_F(OstravTest, VxDeleteMonitorRemovesARegistration) {
  EXPECT_EQ(call(library().remove, "IP-QLX"), 0) << "nothing registered";
  ASSERT_EQ(call(library().install, "IP-QLX|libbrevik.so"), 1);
  ASSERT_EQ(call(library().install, "Other|libbrevik.so"), 1);
  ASSERT_EQ(call(library().install, "Other2|libbrevik.so"), 1);
  // Neither the monitors' key itself nor a key inside a registration.
  for (const char* name : {"Unknown", "", "Other2\\Driver", "\\Other2", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(call(library().remove, name), 0) << (name != nullptr ? name : "(null)");
  }
  EXPECT_EQ(registrations().size(), 3u);
  EXPECT_EQ(call(library().remove, "Other2"), 1);
  EXPECT_EQ(call(library().is_installed, "IP-QLX"), 1);

  EXPECT_EQ(call(library().remove, "ip-qlx"), 1);
  EXPECT_EQ(call(library().is_installed, "IP-QLX"), 0);
  EXPECT_EQ(call(library().remove, "IP-QLX"), 0) << "gone already";
  // Removing "Other2" left "Other" in place, although the one name begins with the other.
  EXPECT_EQ(registrations(), (std::vector<registration>{{"Other", "Windows NT x86", "libbrevik.so"}}));
  EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
