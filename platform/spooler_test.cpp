/*
 * Drives the spooler through its public calls: monitors are registered, printers put on their
 * ports, and files or streams printed through a fake monitor library copied into a temporary
 * machine's system folder. Environment variables steer the fake, which leaves an event log and one
 * data file for each pass of a job. The tests compare these with the bytes sent, the job's result
 * and its progress reports. A manual clock records the pauses before restarts, so they are checked
 * without waiting. The monitor has to be registered before a printer is added, since add_printer
 * asks for a port that some monitor offers.
 */
#include "platform/spooler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/drives.h"
#include "platform/handle_count.h"
#include "platform/job_source.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "platform/version.h"
#include "platform/windows_folders.h"

namespace plat {
namespace {

using plat::testing::env_guard;
using plat::testing::read_whole_file;

namespace fs = std::filesystem;

constexpr const char* FAKE = "Fake Monitor";
constexpr const char* FAKE_LIBRARY = "libfake_monitor.so";
constexpr const char* PLATFORM_LIBRARY = "libquillon_platform.so";
constexpr const char* ENVIRONMENT = "Windows NT x86";
// The key load_monitor hands to the library's entry point. The fake logs it after "init ", which
// shows which registration was initialised and how often.
constexpr const char* FAKE_ROOT = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Fake Monitor";

// What the fake monitor reads from the environment (see testing/fake_monitor.cpp).
const char* const FAKE_SETTINGS[] = {
    "FAKE_MONITOR_PORTS",      "FAKE_MONITOR_OUT",       "FAKE_MONITOR_TAKE",    "FAKE_MONITOR_ZERO",
    "FAKE_MONITOR_FAIL_AFTER", "FAKE_MONITOR_FAIL_KIND", "FAKE_MONITOR_NO_SENT", "FAKE_MONITOR_INIT_FAIL",
    "FAKE_MONITOR_END_RESTART", "FAKE_MONITOR_STATUS",
};

// Binary mode keeps the bytes as given, and truncation leaves no tail of a longer file written to
// the same path before.
void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A library of the build tree: from the folder ctest names, or else beside
// the folder of this program.
std::string built_library(const char* name) {
  // The error code keeps a link that can't be read from throwing; the path is then just "lib".
  // Otherwise a program at /build/tests/spooler_test looks in /build/lib.
  std::error_code error;
  const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "lib";
  for (const fs::path& folder : {fs::path(testing::lib_dir()), beside}) {
    if (fs::exists(folder / name)) return (folder / name).string();
  }
  // An empty path tells install that neither folder has the library, and the test then fails with
  // a hint on how to run it.
  return {};
}


void set_setting(const char* name, const std::string& text) { testing::set_machine_setting(name, text); }

// Changes which folder system_folder names, so it has to run before a library is installed;
// otherwise the copy lands in the other platform's folder.
void set_platform(DWORD id) {
  reg_key key = 0;
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_ALL_ACCESS, &key, nullptr), 0);
  EXPECT_EQ(reg_set_value(key, "Platform Id", REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id), 0);
  reg_close_key(key);
}

// An enumeration answer fetched the way callers fetch it: the size first.
struct listing {
  // The structures in the buffer hold pointers to texts in the same buffer, so a listing must live
  // until those texts have been copied out.
  std::vector<BYTE> buffer;
  DWORD count = 0;
};

// The first call has no room, so it can succeed only when there is nothing to list; otherwise it
// must fail with ERROR_INSUFFICIENT_BUFFER and tell the size for the second. Returning the listing
// leaves the vector's storage where it is, so the text pointers stay good.
template <typename Enumerate>
listing fetch(Enumerate enumerate) {
  listing out;
  DWORD needed = 0;
  if (enumerate(nullptr, 0, &needed, &out.count)) return out;  // nothing to list
  EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER);
  out.buffer.resize(needed);
  EXPECT_TRUE(enumerate(out.buffer.data(), needed, &needed, &out.count));
  return out;
}

std::vector<std::string> monitor_names() {
  const listing answer =
      fetch([](BYTE* b, DWORD s, DWORD* n, DWORD* r) { return enum_monitors(nullptr, 1, b, s, n, r); });
  std::vector<std::string> names;
  for (DWORD i = 0; i < answer.count; ++i) {
    monitor_info_1 info{};
    // Copied out because a byte buffer promises no alignment for the structure. The copied pointer
    // still leads into the answer's buffer, so the name is made a string at once.
    std::memcpy(&info, answer.buffer.data() + i * sizeof info, sizeof info);
    names.emplace_back(info.name);
  }
  return names;
}

// Gives pairs of printer and port in the order of the enumeration, so a comparison with a list
// checks the order too.
std::vector<std::pair<std::string, std::string>> printers() {
  const listing answer = fetch([](BYTE* b, DWORD s, DWORD* n, DWORD* r) {
    return enum_printers(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, r);
  });
  std::vector<std::pair<std::string, std::string>> rows;
  for (DWORD i = 0; i < answer.count; ++i) {
    printer_info_2 info{};
    std::memcpy(&info, answer.buffer.data() + i * sizeof info, sizeof info);
    rows.emplace_back(info.printer_name, info.port_name);
  }
  return rows;
}

// Bytes of every value, over and over, so that a byte lost, doubled or
// moved shows.
std::string job_bytes(std::size_t size, unsigned seed = 7) {
  // The same size and seed give the same bytes, so a test can build the expected data again
  // instead of keeping it. Jobs with different seeds can be told apart.
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same wherever unsigned has
    // 32 bits. From seed 7 the first state is 3429651764; shifted by 16 that is 52332, whose low
    // byte is 108.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    // A setting left in the environment of the test run would steer the fake. FAKE_MONITOR_OUT is
    // in this list as well, so it has to be set after the loop.
    for (const char* name : FAKE_SETTINGS) env_.set(name, std::nullopt);
    out_ = machine_.scratch() + "/fake";
    fs::create_directories(out_);
    env_.set("FAKE_MONITOR_OUT", out_);
  }

  // Copies a library of the build into the system folder (of the platform id
  // in force) as `as`.
  void install(const char* built, const std::string& as) {
    // `as` may hold folders or "..", which lets a test place a copy outside the system folder. The
    // assertion ends this function alone, not the test that called it.
    const std::string from = built_library(built);
    ASSERT_FALSE(from.empty()) << built << " is not in " << testing::lib_dir()
                               << " (run through ctest, or set QUILLON_LIB)";
    fs::copy_file(from, host_path(path_join(system_folder(), as)), fs::copy_options::overwrite_existing);
  }

  void add_fake(const char* name = FAKE) {
    // Copies the library only where it is absent. A second registration then shares the file, and
    // a library that load_monitor keeps open is not rewritten under it. After a change of system
    // folder the check finds nothing and copies again.
    if (!fs::exists(host_path(path_join(system_folder(), FAKE_LIBRARY)))) install(FAKE_LIBRARY, FAKE_LIBRARY);
    const monitor_info_2 info{const_cast<char*>(name), const_cast<char*>(ENVIRONMENT),
                              const_cast<char*>(FAKE_LIBRARY)};
    ASSERT_EQ(add_monitor(nullptr, 2, &info), TRUE) << name << ": error " << get_last_error();
  }

  // Returns the answer without asserting it, so the same helper serves printers that must be
  // refused. Null is passed through for either name.
  BOOL add_printer_on(const char* printer, const char* port) {
    const printer_info_2 info{const_cast<char*>(printer), const_cast<char*>(port)};
    return add_printer(nullptr, 2, &info);
  }

  // One string for each line of the log, oldest first. The file is read again at each call, so a
  // progress callback can look at it in the middle of a job.
  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    std::istringstream in(read_whole_file(out_ + "/events.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Removing a log that isn't there is no error, so this can come before the first event.
  void forget_events() const { fs::remove(out_ + "/events.log"); }

  // Passes count from 1: a job restarted once leaves pass 1 with what was written before the
  // restart and pass 2 with the new run.
  std::string pass_data(DWORD job, int pass) const {
    return read_whole_file(out_ + "/job" + std::to_string(job) + "-pass" + std::to_string(pass) + ".bin");
  }
  bool has_pass(DWORD job, int pass) const {
    return fs::exists(out_ + "/job" + std::to_string(job) + "-pass" + std::to_string(pass) + ".bin");
  }

  // Jobs that must exist side by side need different names, since a second call with the same name
  // replaces the first file.
  std::string job_file(const std::string& bytes, const char* name = "job.prn") const {
    const std::string path = machine_.scratch() + "/" + name;
    put_file(path, bytes);
    return path;
  }

  // Declared first, so it is built before the members below and destroyed after them. Its scratch
  // folder holds the fake's output and the job files.
  testing::temp_machine machine_;
  env_guard env_;
  std::string out_;
  // The pauses before restarts pass at once.
  testing::manual_clock clock_;
};

// ---- monitors -------------------------------------------------------------

TEST_F(Spooler, AddMonitorTakesOnlyABareLibraryName) {
  // Real copies of the monitor sit where each refused name points, so that
  // only the name check can refuse them.
  install(FAKE_LIBRARY, "../x.so");
  // Copying a file makes no folders, so these must be there before the two copies that follow.
  for (const char* folder : {"sub", "a"}) fs::create_directories(host_path(path_join(system_folder(), folder)));
  install(FAKE_LIBRARY, "sub/x.so");
  install(FAKE_LIBRARY, "a\\b.so");
  // The names from "/abs/x.so" on need no copy: bare_file_name refuses them before any path is
  // built, and takes null as an empty name.
  const char* names[] = {"../x.so", "sub/x.so", "a\\b.so", "/abs/x.so", "", ".", "..", nullptr};
  for (const char* library : names) {
    const monitor_info_2 info{const_cast<char*>(FAKE), const_cast<char*>(ENVIRONMENT), const_cast<char*>(library)};
    // Cleared before each call, because a refused call in the row before may have left the very
    // error that is expected here.
    set_last_error(0);
    EXPECT_EQ(add_monitor(nullptr, 2, &info), FALSE) << (library ? library : "(null)");
    EXPECT_EQ(get_last_error(), ERROR_INVALID_NAME) << (library ? library : "(null)");
  }
  // The checks come before the registration is written, so a refusal must leave no key behind.
  EXPECT_TRUE(monitor_names().empty());
}

TEST_F(Spooler, AddMonitorChecksLevelAndMonitorName) {
  // The library is in place and sound, so a refusal in this test can come only from the level, the
  // structure or the monitor's name.
  install(FAKE_LIBRARY, FAKE_LIBRARY);
  auto info = [](const char* name) {
    return monitor_info_2{const_cast<char*>(name), const_cast<char*>(ENVIRONMENT), const_cast<char*>(FAKE_LIBRARY)};
  };
  const monitor_info_2 good = info(FAKE);
  const monitor_info_2 empty = info("");
  const monitor_info_2 nameless = info(nullptr);
  // The name is one registry key; with the backslash it would make a key "Monitor" below a key
  // "Fake".
  const monitor_info_2 nested = info("Fake\\Monitor");
  struct row {
    const char* name;
    DWORD level;
    const monitor_info_2* info;
  } rows[] = {
      {"level 1", 1, &good},
      {"no information", 2, nullptr},
      {"empty name", 2, &empty},
      {"no name", 2, &nameless},
      {"name with a backslash", 2, &nested},
  };
  // The "level 1" row carries good information, which shows that the level alone is enough for a
  // refusal.
  for (const row& r : rows) {
    set_last_error(0);
    EXPECT_EQ(add_monitor(nullptr, r.level, r.info), FALSE) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER) << r.name;
  }
  EXPECT_TRUE(monitor_names().empty());
}

TEST_F(Spooler, AddMonitorNeedsALibraryWithTheEntryPoint) {
  install(PLATFORM_LIBRARY, "no_entry.so");  // a real library, without InitializeMonitorEx
  put_file(host_path(path_join(system_folder(), "junk.so")), "not a library");
  struct row {
    const char* library;
    // dlopen answers null both for a file that is absent and for one that is no library, so the
    // first two rows share an error. The third gets as far as the search for the entry point.
    DWORD error;
  } rows[] = {
      {"absent.so", ERROR_MOD_NOT_FOUND},
      {"junk.so", ERROR_MOD_NOT_FOUND},
      {"no_entry.so", ERROR_PROC_NOT_FOUND},
  };
  for (const row& r : rows) {
    const monitor_info_2 info{const_cast<char*>(FAKE), const_cast<char*>(ENVIRONMENT), const_cast<char*>(r.library)};
    set_last_error(0);
    EXPECT_EQ(add_monitor(nullptr, 2, &info), FALSE) << r.library;
    EXPECT_EQ(get_last_error(), r.error) << r.library;
  }
  EXPECT_TRUE(monitor_names().empty());
}

TEST_F(Spooler, AddMonitorRefusesANameTakenAlready) {
  add_fake();
  // The registry compares key names without regard to case, so the second spelling finds the
  // existing registration.
  for (const char* again : {FAKE, "fake monitor"}) {
    const monitor_info_2 info{const_cast<char*>(again), const_cast<char*>(ENVIRONMENT),
                              const_cast<char*>(FAKE_LIBRARY)};
    set_last_error(0);
    EXPECT_EQ(add_monitor(nullptr, 2, &info), FALSE) << again;
    EXPECT_EQ(get_last_error(), ERROR_PRINT_MONITOR_ALREADY_INSTALLED) << again;
  }
  add_fake("Second Monitor");  // the same library under another name is fine
  EXPECT_EQ(monitor_names(), (std::vector<std::string>{FAKE, "Second Monitor"}));
}

TEST_F(Spooler, EnumMonitorsAsksForTheSizeThenFills) {
  install(FAKE_LIBRARY, FAKE_LIBRARY);
  install(FAKE_LIBRARY, "other.so");
  // Beta is registered before Alpha, while Alpha is expected first below: the answer follows the
  // order of the key names, not of the calls.
  const monitor_info_2 beta{const_cast<char*>("Beta Monitor"), const_cast<char*>("Windows 4.0"),
                            const_cast<char*>("other.so")};
  const monitor_info_2 alpha{const_cast<char*>("Alpha Monitor"), const_cast<char*>(ENVIRONMENT),
                             const_cast<char*>(FAKE_LIBRARY)};
  ASSERT_EQ(add_monitor(nullptr, 2, &beta), TRUE);
  ASSERT_EQ(add_monitor(nullptr, 2, &alpha), TRUE);

  for (const DWORD level : {1u, 2u}) {
    // The count starts at 99 so that the 0 expected after the refusal must have been written by
    // the call.
    DWORD needed = 0, count = 99;
    set_last_error(0);
    ASSERT_EQ(enum_monitors(nullptr, level, nullptr, 0, &needed, &count), FALSE) << "level " << level;
    EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER) << "level " << level;
    EXPECT_EQ(count, 0u) << "level " << level;
    // Both registrations take one structure each. The size asked for must be larger, since the
    // texts are packed behind the structures.
    const std::size_t structs = 2 * (level == 1 ? sizeof(monitor_info_1) : sizeof(monitor_info_2));
    ASSERT_GT(needed, structs) << "level " << level;

    // One byte less than needed must be refused as a whole and must give the same size again, so
    // that a caller can repeat the call with it.
    std::vector<BYTE> small(needed - 1);
    DWORD needed_again = 0;
    EXPECT_EQ(enum_monitors(nullptr, level, small.data(), needed - 1, &needed_again, &count), FALSE);
    EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER) << "level " << level;
    EXPECT_EQ(needed_again, needed) << "level " << level;

    std::vector<BYTE> buffer(needed);
    ASSERT_EQ(enum_monitors(nullptr, level, buffer.data(), needed, &needed, &count), TRUE) << "level " << level;
    ASSERT_EQ(count, 2u) << "level " << level;
    // Texts lie in the buffer, after the structures.
    auto inside = [&](const char* text) {
      const auto* at = reinterpret_cast<const BYTE*>(text);
      // The second half puts the text's terminator inside the buffer too: `at` plus the length is
      // the place of the final zero, which must lie before the end.
      return at >= buffer.data() + structs && at + std::strlen(text) < buffer.data() + buffer.size();
    };
    if (level == 1) {
      monitor_info_1 info[2];
      std::memcpy(info, buffer.data(), sizeof info);
      EXPECT_STREQ(info[0].name, "Alpha Monitor");
      EXPECT_STREQ(info[1].name, "Beta Monitor");
      EXPECT_TRUE(inside(info[0].name) && inside(info[1].name));
    } else {
      monitor_info_2 info[2];
      std::memcpy(info, buffer.data(), sizeof info);
      EXPECT_STREQ(info[0].name, "Alpha Monitor");
      EXPECT_STREQ(info[0].environment, ENVIRONMENT);
      EXPECT_STREQ(info[0].dll_name, FAKE_LIBRARY);
      EXPECT_STREQ(info[1].name, "Beta Monitor");
      EXPECT_STREQ(info[1].environment, "Windows 4.0");
      EXPECT_STREQ(info[1].dll_name, "other.so");
      for (const monitor_info_2& one : info) {
        EXPECT_TRUE(inside(one.name) && inside(one.environment) && inside(one.dll_name)) << one.name;
      }
    }
  }
}

TEST_F(Spooler, EnumMonitorsWithNoneAndWithABadLevel) {
  // Both start at 99, so the zeros show that the call wrote them. Success with no buffer at all is
  // what fetch relies on for an empty list.
  DWORD needed = 99, count = 99;
  EXPECT_EQ(enum_monitors(nullptr, 1, nullptr, 0, &needed, &count), TRUE);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  set_last_error(0);
  EXPECT_EQ(enum_monitors(nullptr, 3, nullptr, 0, &needed, &count), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(Spooler, DeleteMonitorRemovesTheRegistration) {
  add_fake();
  // Puts the table among the loaded ones first. The refusal further down then shows that
  // load_monitor reads the registration before it looks there.
  ASSERT_NE(load_monitor(FAKE), nullptr);
  EXPECT_EQ(delete_monitor(nullptr, ENVIRONMENT, FAKE), TRUE);
  EXPECT_TRUE(monitor_names().empty());

  // A monitor loaded before is no longer to be had.
  set_last_error(0);
  EXPECT_EQ(load_monitor(FAKE), nullptr);
  EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PRINT_MONITOR);
  EXPECT_EQ(port_monitor("FAKE-1"), "");

  // FAKE is already gone here, so a second deletion, a name never added and a null name must all
  // give the same error.
  for (const char* name : {FAKE, "Never Added", static_cast<const char*>(nullptr)}) {
    set_last_error(0);
    EXPECT_EQ(delete_monitor(nullptr, ENVIRONMENT, name), FALSE) << (name ? name : "(null)");
    EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PRINT_MONITOR) << (name ? name : "(null)");
  }
  // A registration has to exist for the next loop, or its count could not show that the odd names
  // left it alone.
  add_fake();
  EXPECT_NE(load_monitor(FAKE), nullptr);
  // Names that are not one key name reach no registration.
  const std::string inside = std::string(FAKE) + "\\Driver";
  // With the empty name the path would end right after the Monitors key, above every registration.
  // The name with the backslash would lead below the fake's own key.
  for (const char* name : {"", inside.c_str()}) {
    EXPECT_EQ(delete_monitor(nullptr, ENVIRONMENT, name), FALSE) << name;
    EXPECT_EQ(monitor_names().size(), 1u) << name;
  }
}

TEST_F(Spooler, LoadMonitorInitialisesOnce) {
  add_fake();
  const monitor_functions* table = load_monitor(FAKE);
  ASSERT_NE(table, nullptr) << get_last_error();
  EXPECT_NE(table->enum_ports, nullptr);
  EXPECT_NE(table->open_port, nullptr);
  EXPECT_NE(table->start_doc_port, nullptr);
  EXPECT_NE(table->write_port, nullptr);
  EXPECT_NE(table->end_doc_port, nullptr);
  EXPECT_NE(table->close_port, nullptr);
  // The same address, not just an equal table: callers keep the pointer during a job, and entries
  // of the map don't move when others are added.
  EXPECT_EQ(load_monitor(FAKE), table);
  EXPECT_EQ(load_monitor("fake monitor"), table) << "names ignore case";
  // add_monitor opens the library too, but only looks for the entry point without calling it, so
  // the three loads leave a single init.
  EXPECT_EQ(events(), std::vector<std::string>{std::string("init ") + FAKE_ROOT});
}

TEST_F(Spooler, LoadMonitorRefusals) {
  set_last_error(0);
  EXPECT_EQ(load_monitor("Never Added"), nullptr);
  EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PRINT_MONITOR);

  // A registration made behind the spooler's back, naming a library elsewhere.
  install(FAKE_LIBRARY, "../elsewhere.so");
  reg_key key = 0;
  // Written straight to the registry, because add_monitor would refuse this library name.
  // load_monitor has to check the name again for that reason.
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Sneaky",
                           KEY_ALL_ACCESS, &key, nullptr),
            0);
  const char driver[] = "../elsewhere.so";
  // sizeof counts the closing zero, which belongs to the data of a REG_SZ value.
  ASSERT_EQ(reg_set_value(key, "Driver", REG_SZ, reinterpret_cast<const BYTE*>(driver), sizeof driver), 0);
  reg_close_key(key);
  set_last_error(0);
  EXPECT_EQ(load_monitor("Sneaky"), nullptr);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_NAME);
  EXPECT_TRUE(events().empty()) << "the library must not have been loaded";
}

TEST_F(Spooler, FailedInitialisationIsNotKept) {
  add_fake();
  env_.set("FAKE_MONITOR_INIT_FAIL", "1");
  set_last_error(0);
  EXPECT_EQ(load_monitor(FAKE), nullptr);
  EXPECT_EQ(get_last_error(), ERROR_ACCESS_DENIED);
  // port_monitor passes over a monitor that can't be loaded, so add_printer below reports an
  // unknown port and not the ERROR_ACCESS_DENIED of the initialisation.
  EXPECT_EQ(port_monitor("FAKE-1"), "");
  set_last_error(0);
  EXPECT_EQ(add_printer_on("Laser", "FAKE-1"), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PORT);

  env_.set("FAKE_MONITOR_INIT_FAIL", std::nullopt);
  // The failed attempt closed the library and stored nothing, so this call runs the entry point
  // again instead of answering from the map.
  EXPECT_NE(load_monitor(FAKE), nullptr);
  EXPECT_EQ(port_monitor("FAKE-1"), FAKE);
}

TEST_F(Spooler, PortMonitorFindsWhoOffersAPort) {
  add_fake();
  struct row {
    const char* ports;  // what the monitor offers; null: its own pair
    const char* port;
    const char* monitor;
  } rows[] = {
      {nullptr, "FAKE-1", FAKE},
      {nullptr, "FAKE-2", FAKE},
      {nullptr, "FAKE-3", ""},
      {nullptr, "fake-1", ""},
      {"LPT-A,LPT-B", "LPT-B", FAKE},
      {"LPT-A,LPT-B", "FAKE-1", ""},
  };
  for (const row& r : rows) {
    // One table serves all rows, since the monitor stays loaded. The answers change with the
    // variable, which each row sets or clears for itself.
    env_guard env;
    env.set("FAKE_MONITOR_PORTS", r.ports ? std::optional<std::string>(r.ports) : std::nullopt);
    EXPECT_EQ(port_monitor(r.port), r.monitor) << r.port << " of " << (r.ports ? r.ports : "the pair");
  }
}

// ---- printers ---------------------------------------------------------------

TEST_F(Spooler, AddPrinterNeedsAPortSomeMonitorOffers) {
  set_last_error(0);
  EXPECT_EQ(add_printer_on("Laser", "FAKE-1"), FALSE) << "no monitor yet";
  EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PORT);
  add_fake();
  // A null port is taken as an empty one, and an empty one is refused before the monitors are
  // asked. "NOPE" goes through them and is offered by none.
  for (const char* port : {"NOPE", "", static_cast<const char*>(nullptr)}) {
    set_last_error(0);
    EXPECT_EQ(add_printer_on("Laser", port), FALSE) << (port ? port : "(null)");
    EXPECT_EQ(get_last_error(), ERROR_UNKNOWN_PORT) << (port ? port : "(null)");
  }
  EXPECT_TRUE(printers().empty());
  EXPECT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE) << get_last_error();
  EXPECT_EQ(printers(), (std::vector<std::pair<std::string, std::string>>{{"Laser", "FAKE-1"}}));
}

TEST_F(Spooler, AddPrinterRefusesBadAndTakenNames) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  // The two lengths sit on either side of the limit in valid_printer_name: 220 is taken and 221
  // refused.
  const std::string longest(220, 'p');
  const std::string too_long(221, 'p');
  struct row {
    const char* name;
    DWORD error;  // 0: accepted
  } rows[] = {
      {"Laser", ERROR_PRINTER_ALREADY_EXISTS},
      {"LASER", ERROR_PRINTER_ALREADY_EXISTS},
      {"", ERROR_INVALID_PRINTER_NAME},
      {nullptr, ERROR_INVALID_PRINTER_NAME},
      {"Office\\Laser", ERROR_INVALID_PRINTER_NAME},
      {"Laser,2", ERROR_INVALID_PRINTER_NAME},
      {"Laser!", ERROR_INVALID_PRINTER_NAME},
      {too_long.c_str(), ERROR_INVALID_PRINTER_NAME},
      {longest.c_str(), 0},
      {"Laser on the second port", 0},
  };
  // The port is good in every row, so the result depends on the name alone. Long names are cut to
  // 30 characters for the failure message.
  for (const row& r : rows) {
    const std::string shown = r.name ? std::string(r.name).substr(0, 30) : "(null)";
    set_last_error(0);
    EXPECT_EQ(add_printer_on(r.name, "FAKE-2"), r.error == 0 ? TRUE : FALSE) << shown;
    if (r.error != 0) {
      EXPECT_EQ(get_last_error(), r.error) << shown;
    }
  }
  set_last_error(0);
  // The structure would be accepted at level 2, so only the level can be what add_printer refuses.
  const printer_info_2 info{const_cast<char*>("Other"), const_cast<char*>("FAKE-1")};
  EXPECT_EQ(add_printer(nullptr, 1, &info), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(add_printer(nullptr, 2, nullptr), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  // "Laser", the name of 220 characters and "Laser on the second port"; the refused rows added
  // nothing.
  EXPECT_EQ(printers().size(), 3u);
}

TEST_F(Spooler, EnumPrintersAsksForTheSizeThenFills) {
  add_fake();
  DWORD needed = 99, count = 99;
  EXPECT_EQ(enum_printers(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count), TRUE) << "none yet";
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(add_printer_on("Zeta", "FAKE-2"), TRUE);
  ASSERT_EQ(add_printer_on("Alpha", "FAKE-1"), TRUE);
  set_last_error(0);
  EXPECT_EQ(enum_printers(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER);
  // Each space in the text stands for one terminator and the 1 for the last: 5 + 7 + 6 + 7 = 25
  // bytes of texts behind the two structures.
  EXPECT_EQ(needed, 2 * sizeof(printer_info_2) + std::strlen("Zeta FAKE-2 Alpha FAKE-1") + 1);
  EXPECT_EQ(printers(), (std::vector<std::pair<std::string, std::string>>{{"Alpha", "FAKE-1"}, {"Zeta", "FAKE-2"}}));

  set_last_error(0);
  EXPECT_EQ(enum_printers(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(Spooler, PrinterHandlesOpenCloseAndDelete) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  ASSERT_EQ(add_printer_on("Other", "FAKE-2"), TRUE);

  spool_handle unknown = 0;
  for (const char* name : {"Nobody", static_cast<const char*>(nullptr)}) {
    set_last_error(0);
    EXPECT_EQ(open_printer(name, &unknown, nullptr), FALSE) << (name ? name : "(null)");
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PRINTER_NAME);
  }

  spool_handle first = 0, second = 0;
  ASSERT_EQ(open_printer("Laser", &first, nullptr), TRUE);
  // Opening goes through the registry, which ignores case. Each call gives a handle of its own,
  // even for the same printer.
  ASSERT_EQ(open_printer("laser", &second, nullptr), TRUE);
  EXPECT_NE(first, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(close_printer(second), TRUE);
  set_last_error(0);
  EXPECT_EQ(close_printer(second), FALSE) << "closed twice";
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

  // Removes the registration but leaves the handle in the table, so new opens fail while this
  // handle can still be closed.
  EXPECT_EQ(delete_printer(first), TRUE);
  EXPECT_EQ(printers(), (std::vector<std::pair<std::string, std::string>>{{"Other", "FAKE-2"}}));
  EXPECT_EQ(open_printer("Laser", &second, nullptr), FALSE);
  EXPECT_EQ(close_printer(first), TRUE) << "a deleted printer's handle still needs closing";
  set_last_error(0);
  // The handle was closed just above, so the error is about the handle and not about the missing
  // registration.
  EXPECT_EQ(delete_printer(first), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(Spooler, ProcessHandleCountTellsOpenKeysAndPrinters) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  DWORD before = 0;
  // The process may hold other handles already, so the test compares with this count and not with
  // fixed numbers.
  ASSERT_EQ(get_process_handle_count(&before), TRUE);

  reg_key key = 0;
  ASSERT_EQ(reg_open_key(HKEY_LOCAL_MACHINE, "SYSTEM", KEY_READ, &key), 0);
  spool_handle printer = 0;
  ASSERT_EQ(open_printer("Laser", &printer, nullptr), TRUE);
  DWORD open = 0;
  ASSERT_EQ(get_process_handle_count(&open), TRUE);
  // One for the registry key and one for the printer handle.
  EXPECT_EQ(open, before + 2);

  reg_close_key(key);
  close_printer(printer);
  DWORD after = 0;
  ASSERT_EQ(get_process_handle_count(&after), TRUE);
  EXPECT_EQ(after, before);

  set_last_error(0);
  EXPECT_EQ(get_process_handle_count(nullptr), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(Spooler, SetJobRefusals) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  spool_handle laser = 0;
  ASSERT_EQ(open_printer("Laser", &laser, nullptr), TRUE);
  struct row {
    const char* name;
    spool_handle printer;
    DWORD job;
    DWORD command;
    DWORD error;
  } rows[] = {
      {"closed handle", 12345, 1, JOB_CONTROL_SENT_TO_PRINTER, ERROR_INVALID_HANDLE},
      {"unknown command", laser, 1, 1, ERROR_INVALID_PRINTER_COMMAND},
      {"no such job", laser, 999999, JOB_CONTROL_RESTART, ERROR_INVALID_PARAMETER},
  };
  // Each row passes the checks before the one that refuses it: the handle is looked at first, then
  // the command, then the job.
  for (const row& r : rows) {
    set_last_error(0);
    EXPECT_EQ(set_job(r.printer, r.job, 0, nullptr, r.command), FALSE) << r.name;
    EXPECT_EQ(get_last_error(), r.error) << r.name;
  }
  close_printer(laser);
}

// ---- print jobs ---------------------------------------------------------------

struct progress_log {
  // Handed over with std::ref, so the reports gather in the test's own object and not in a copy
  // held by the callback.
  std::vector<job_progress> reports;
  void operator()(const job_progress& p) { reports.push_back(p); }
};

TEST_F(Spooler, PrintFileDeliversTheWholeFile) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  // At 64 KiB a read this makes three: 65536, 65536 and 18928 bytes. The restart after 70000 bytes
  // therefore falls 4464 bytes into the second.
  const std::string bytes = job_bytes(150 * 1000);  // more than one read of the spooler
  const std::string path = job_file(bytes);
  struct row {
    const char* name;
    const char* take;
    const char* zero;
    const char* fail_after;
    // Also decides how many passes are expected: a row with 1 must leave two pass files and no
    // third.
    int restarts;
    std::size_t first_pass;  // bytes of a restarted job's first pass
    int stalls;
  } rows[] = {
      {"all at once", nullptr, nullptr, nullptr, 0, 0, 0},
      {"short writes", "1000", nullptr, nullptr, 0, 0, 0},
      {"writes that take nothing", nullptr, "3", nullptr, 0, 0, 3},
      {"restart after 5000 bytes", nullptr, nullptr, "5000", 1, 5000, 0},
      {"restart with short writes", "777", nullptr, "70000", 1, 70000, 0},
      {"restart before the first byte", nullptr, nullptr, "0", 1, 0, 0},
      {"restart after stalls", "4096", "2", "8192", 1, 8192, 2},
  };
  // All three settings are set or cleared in each row, so none of them carries over from the row
  // before.
  for (const row& r : rows) {
    env_guard env;
    env.set("FAKE_MONITOR_TAKE", r.take ? std::optional<std::string>(r.take) : std::nullopt);
    env.set("FAKE_MONITOR_ZERO", r.zero ? std::optional<std::string>(r.zero) : std::nullopt);
    env.set("FAKE_MONITOR_FAIL_AFTER", r.fail_after ? std::optional<std::string>(r.fail_after) : std::nullopt);
    // The monitor was loaded, and its init logged, when the printer was added. With the log
    // removed, each row starts at its own open_port.
    forget_events();
    progress_log progress;
    const job_result result = print_file("Laser", path, std::ref(progress));
    ASSERT_TRUE(result.ok) << r.name << ": " << result.error;
    EXPECT_NE(result.job_id, 0u) << r.name;
    EXPECT_EQ(result.restarts, r.restarts) << r.name;
    EXPECT_EQ(result.bytes, bytes.size()) << r.name;
    EXPECT_TRUE(result.status & JOB_STATUS_PRINTED) << r.name;
    // The restart bit stays set through the later passes, so it tells after the job whether there
    // was any restart.
    EXPECT_EQ((result.status & JOB_STATUS_RESTART) != 0, r.restarts > 0) << r.name;

    const int last_pass = 1 + r.restarts;
    EXPECT_TRUE(pass_data(result.job_id, last_pass) == bytes) << r.name << ": the last pass is not the file";
    // The first pass must hold the start of the file up to the failure; the bytes are not carried
    // into the second, which begins again at 0.
    if (r.restarts > 0) {
      EXPECT_TRUE(pass_data(result.job_id, 1) == bytes.substr(0, r.first_pass)) << r.name;
    }
    EXPECT_FALSE(has_pass(result.job_id, last_pass + 1)) << r.name;

    std::vector<std::string> expected = {"open_port FAKE-1"};
    const std::string job = std::to_string(result.job_id);
    // A restarted pass is closed by end_doc before the next start_doc, while the port is opened
    // and closed just once around both.
    if (r.restarts > 0) {
      expected.push_back("start_doc Laser job " + job);
      expected.push_back("write failed after " + std::to_string(r.first_pass) + ", restart asked");
      expected.push_back("end_doc job " + job + " " + std::to_string(r.first_pass) + " bytes");
    }
    expected.push_back("start_doc Laser job " + job);
    expected.push_back("end_doc job " + job + " " + std::to_string(bytes.size()) + " bytes");
    expected.push_back("close_port FAKE-1");
    EXPECT_EQ(events(), expected) << r.name;

    ASSERT_FALSE(progress.reports.empty()) << r.name;
    int stalls = 0;
    for (const job_progress& p : progress.reports) {
      EXPECT_EQ(p.job_id, result.job_id) << r.name;
      // A file's size is known before the first write, so the total is the same in each report,
      // those of a restarted pass included.
      EXPECT_EQ(p.total, bytes.size()) << r.name;
      stalls += p.stalled ? 1 : 0;
    }
    EXPECT_EQ(stalls, r.stalls) << r.name;
    EXPECT_EQ(progress.reports.back().sent, bytes.size()) << r.name;
    EXPECT_EQ(progress.reports.back().restarts, r.restarts) << r.name;
    if (r.take != nullptr) {
      // A write that takes at most `take` bytes gives at most one report. The whole file thus
      // needs 150 or more reports at 1000 bytes, and 193 or more at 777.
      EXPECT_GE(progress.reports.size(), bytes.size() / std::stoul(r.take)) << r.name;
    }
  }
}

// A monitor that learns only at the end of the document that the unit lost
// the job asks for the restart there: the job runs again, after a pause that
// doubles with each restart up to its ceiling.
TEST_F(Spooler, RestartAskedAtTheEndOfTheDocumentRunsTheJobAgainAfterAPause) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  // More than one read of 64 KiB, so a new pass has to go back to the first block and not just
  // repeat the last.
  const std::string bytes = job_bytes(70000);
  const std::string path = job_file(bytes);
  using ms = std::chrono::milliseconds;
  struct row {
    const char* name;
    const char* first_pause;  // the setting; null: none
    int restarts;
    // One pause for each restart. From 1000 ms the seventh would be 64000 after six doublings and
    // is cut to 60000, as is the eighth. A first pause of 0 stays 0.
    std::vector<ms> pauses;
  } rows[] = {
      {"once", nullptr, 1, {ms(1000)}},
      {"up to the ceiling", nullptr, 8,
       {ms(1000), ms(2000), ms(4000), ms(8000), ms(16000), ms(32000), ms(60000), ms(60000)}},
      {"a shorter first pause", "250", 3, {ms(250), ms(500), ms(1000)}},
      {"no pause", "0", 2, {ms(0), ms(0)}},
      {"a setting that is no number", "soon", 1, {ms(1000)}},
  };
  for (const row& r : rows) {
    // Written anew in each row, since the value stays on the machine and would otherwise hold for
    // the following rows too.
    set_setting("Restart Pause", r.first_pause != nullptr ? r.first_pause : "");
    env_guard env;
    env.set("FAKE_MONITOR_END_RESTART", std::to_string(r.restarts));
    forget_events();
    // The clock keeps its sleeps for the whole test, so this marks where the row's own ones begin.
    const std::size_t slept_before = clock_.sleeps().size();
    progress_log progress;
    const job_result result = print_file("Laser", path, std::ref(progress));
    ASSERT_TRUE(result.ok) << r.name << ": " << result.error;
    EXPECT_EQ(result.restarts, r.restarts) << r.name;
    // Both bits at once: begin_pass clears the printed bit for each pass, and the last pass sets
    // it again, while the restart bit is left alone.
    EXPECT_EQ(result.status, JOB_STATUS_PRINTED | JOB_STATUS_RESTART) << r.name;
    EXPECT_EQ(result.bytes, bytes.size()) << r.name;
    for (int pass = 1; pass <= r.restarts + 1; ++pass) {
      EXPECT_TRUE(pass_data(result.job_id, pass) == bytes) << r.name << ": pass " << pass << " is not the file";
    }
    EXPECT_FALSE(has_pass(result.job_id, r.restarts + 2)) << r.name;

    const auto sleeps = clock_.sleeps();
    // A job that no stop can reach sleeps each pause in one call instead of steps of 100 ms, so
    // the recorded sleeps match the pauses one to one.
    EXPECT_EQ(std::vector<ms>(sleeps.begin() + static_cast<std::ptrdiff_t>(slept_before), sleeps.end()), r.pauses)
        << r.name;
    std::vector<ms> reported;
    for (const job_progress& p : progress.reports) {
      if (!p.restarting) continue;
      // The counter goes up before the report, so the first announcement already says 1.
      EXPECT_EQ(p.restarts, static_cast<int>(reported.size()) + 1) << r.name;
      EXPECT_EQ(p.sent, bytes.size()) << r.name << ": the pass had written the whole job";
      reported.push_back(p.restart_pause);
    }
    EXPECT_EQ(reported, r.pauses) << r.name << ": each pause is announced before it";
    const std::string job = std::to_string(result.job_id);
    // The log begins with open_port and start_doc, which makes the first end_doc the third line.
    // The last one stands just before close_port.
    EXPECT_EQ(events()[2], "end_doc job " + job + " 70000 bytes, restart asked") << r.name;
    EXPECT_EQ(events()[events().size() - 2], "end_doc job " + job + " 70000 bytes") << r.name;
  }
}

TEST_F(Spooler, RefusedWriteFailsTheJob) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  env_.set("FAKE_MONITOR_FAIL_AFTER", "5000");
  // The write fails without a restart request. write_job looks for a request first and, finding
  // none, turns the last error into the text below.
  env_.set("FAKE_MONITOR_FAIL_KIND", "refuse");
  const std::string bytes = job_bytes(20000);
  const job_result result = print_file("Laser", job_file(bytes), {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "the port refused the data (error 1013)");
  EXPECT_EQ(result.restarts, 0);
  // The bytes counted are those the port had taken when the write was refused, so a failed job
  // still tells how far it came.
  EXPECT_EQ(result.bytes, 5000u);
  EXPECT_EQ(result.status & JOB_STATUS_RESTART, 0u);
  EXPECT_TRUE(pass_data(result.job_id, 1) == bytes.substr(0, 5000));
  EXPECT_FALSE(has_pass(result.job_id, 2));
  const std::vector<std::string> seen = events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "close_port FAKE-1") << "the port is closed after a failed job";
}

TEST_F(Spooler, StatusTellsWhetherTheJobWentToThePrinter) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  ASSERT_EQ(add_printer_on("Other", "FAKE-2"), TRUE);
  const std::string path = job_file(job_bytes(3000));

  // The monitor does not say so: nobody does.
  env_.set("FAKE_MONITOR_NO_SENT", "1");
  job_result result = print_file("Laser", path, {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.status & JOB_STATUS_PRINTED, 0u);

  // Someone with a handle to the job's printer says so during the job; a
  // handle to another printer cannot.
  spool_handle laser = 0, other = 0;
  ASSERT_EQ(open_printer("Laser", &laser, nullptr), TRUE);
  ASSERT_EQ(open_printer("Other", &other, nullptr), TRUE);
  // Each starts as the opposite of what is expected, so the checks below fail if the callback
  // never gets to its calls.
  BOOL by_other = TRUE, by_laser = FALSE;
  DWORD other_error = 0;
  result = print_file("Laser", path, [&](const job_progress& p) {
    // The callback runs on the printing thread between two writes, with the job's record in place
    // and its lock free, so set_job can be called from here. The handle to the other printer is
    // tried first, before the job is marked.
    if (p.sent != p.total) return;
    set_last_error(0);
    by_other = set_job(other, p.job_id, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    other_error = get_last_error();
    by_laser = set_job(laser, p.job_id, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
  });
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(by_other, FALSE);
  EXPECT_EQ(other_error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(by_laser, TRUE);
  // Exact equality: the refused call from the other printer left no other bit in the status.
  EXPECT_EQ(result.status, JOB_STATUS_PRINTED);
  close_printer(laser);
  close_printer(other);

  // The job is forgotten once it has ended.
  ASSERT_EQ(open_printer("Laser", &laser, nullptr), TRUE);
  set_last_error(0);
  // The printer's handle is good, so the refusal comes from the job: run_job drops the record
  // before it returns.
  EXPECT_EQ(set_job(laser, result.job_id, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  close_printer(laser);
}

TEST_F(Spooler, RestartFromOutsideTheMonitor) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  env_.set("FAKE_MONITOR_TAKE", "1000");
  const std::string bytes = job_bytes(10000);
  spool_handle laser = 0;
  ASSERT_EQ(open_printer("Laser", &laser, nullptr), TRUE);
  bool asked = false;
  const job_result result = print_file("Laser", job_file(bytes), [&](const job_progress& p) {
    // Asks a single time. The second pass comes through 3000 bytes as well, and without `asked` it
    // would be restarted too, and so would each pass after it.
    if (!asked && p.sent == 3000) asked = set_job(laser, p.job_id, 0, nullptr, JOB_CONTROL_RESTART) == TRUE;
  });
  close_printer(laser);
  ASSERT_TRUE(asked);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.restarts, 1);
  EXPECT_EQ(result.status, JOB_STATUS_PRINTED | JOB_STATUS_RESTART);
  // The restart is taken at the next write: the first pass got one more piece.
  EXPECT_TRUE(pass_data(result.job_id, 1) == bytes.substr(0, 4000));
  // The new pass reads the source from offset 0 and so holds the first 4000 bytes again.
  EXPECT_TRUE(pass_data(result.job_id, 2) == bytes);
}

// What the monitor tells of its port reaches the job's reports: at once
// when it tells it within a write, and with why and when before a restart.
TEST_F(Spooler, ThePortsStatusReachesTheJobsReports) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  const std::string path = job_file(job_bytes(20000));
  struct row {
    const char* name;
    const char* zero;
    const char* fail_after;
    const char* status;     // FAKE_MONITOR_STATUS; null: none told
    std::string waiting;    // the first status that the job waits for the port; empty: none
    std::string restart;    // the status before the restart; empty: none
  } rows[] = {
      {"the monitor tells why nothing was taken", "2", nullptr, "1:The unit refuses; next try in 5 s",
       "The unit refuses; next try in 5 s", ""},
      {"the monitor tells nothing", "2", nullptr, nullptr, "The port FAKE-1 takes no data; still trying", ""},
      {"the monitor tells why the job is lost", nullptr, "5000", "4:The unit broke off the connection", "",
       "The unit broke off the connection; sending the job again from the start in 1 s (restart 1)"},
      {"the job is lost without a word", nullptr, "5000", nullptr, "",
       "Sending the job again from the start in 1 s (restart 1)"},
  };
  // The rows pair a port that takes nothing with one that loses the job, each with and without a
  // word from the monitor. Without one, the spooler has to supply the text itself.
  for (const row& r : rows) {
    env_guard env;
    env.set("FAKE_MONITOR_ZERO", r.zero ? std::optional<std::string>(r.zero) : std::nullopt);
    env.set("FAKE_MONITOR_FAIL_AFTER", r.fail_after ? std::optional<std::string>(r.fail_after) : std::nullopt);
    env.set("FAKE_MONITOR_STATUS", r.status ? std::optional<std::string>(r.status) : std::nullopt);
    forget_events();
    std::string waiting, restart;
    bool told_within_the_write = false;
    const job_result result = print_file("Laser", path, [&](const job_progress& p) {
      // Keeps the first restart report. It comes before the pause, with the pause and the number
      // of the restart already in its text.
      if (p.restarting && restart.empty()) restart = p.status.text;
      // A lost connection belongs to the restart text, so it doesn't count as waiting for the
      // port.
      const bool waits = p.status.kind != PORT_STATUS_NONE && p.status.kind != PORT_STATUS_CONNECTION_LOST;
      if (p.restarting || !waits || !waiting.empty()) return;
      waiting = p.status.text;
      // The last event shows when the report came: a "status " line other than "status told" is
      // taken to mean that the monitor was still inside its write. The log can't be empty here,
      // since open_port was logged before any report.
      told_within_the_write = events().back().rfind("status ", 0) == 0 && events().back() != "status told";
    });
    ASSERT_TRUE(result.ok) << r.name << ": " << result.error;
    EXPECT_EQ(waiting, r.waiting) << r.name;
    EXPECT_EQ(told_within_the_write, r.status != nullptr && !r.waiting.empty()) << r.name;
    EXPECT_EQ(restart, r.restart) << r.name;
    EXPECT_EQ(get_port_status("FAKE-1").kind, PORT_STATUS_NONE) << r.name << ": the bytes that went cleared it";
  }
  // Neither call may store anything: a status needs a port to belong to, and the kind may not lie
  // above PORT_STATUS_CONNECTION_LOST.
  EXPECT_EQ(set_port_status("", PORT_STATUS_REFUSED, "x"), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set_port_status("FAKE-1", PORT_STATUS_CONNECTION_LOST + 1, "x"), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(Spooler, RestartedJobIsNotPrintedUntilItsNewPassSaysSo) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  env_.set("FAKE_MONITOR_FAIL_AFTER", "2000");
  // The first pass ends with the monitor's report; the second pass, once
  // under way, no longer gets one.
  const job_result result = print_file("Laser", job_file(job_bytes(6000)), [this](const job_progress& p) {
    // The counter is already 1 in the report before the pause, so the variable is set before the
    // second pass starts and holds until its end.
    if (p.restarts == 1) env_.set("FAKE_MONITOR_NO_SENT", "1");
  });
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.restarts, 1);
  // The restart bit alone: whatever the first pass reported was cleared when the second began.
  EXPECT_EQ(result.status, JOB_STATUS_RESTART);
}

TEST_F(Spooler, EmptyFileIsAnEmptyJob) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  progress_log progress;
  const job_result result = print_file("Laser", job_file(""), std::ref(progress));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, 0u);
  EXPECT_EQ(result.status, JOB_STATUS_PRINTED);
  // The first read gives no bytes, so write_job ends before it writes, and reports follow writes.
  EXPECT_TRUE(progress.reports.empty());
  // The document is still started and ended on the port, which leaves a pass file with nothing in
  // it.
  EXPECT_TRUE(has_pass(result.job_id, 1));
  EXPECT_EQ(pass_data(result.job_id, 1), "");
}

TEST_F(Spooler, JobsThatCannotStart) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  // Added while the fake offers both ports. The last row then takes FAKE-2 away, so the printer
  // stays registered on a port nobody has.
  ASSERT_EQ(add_printer_on("Orphan", "FAKE-2"), TRUE);
  const std::string path = job_file("data");
  struct row {
    const char* name;
    const char* printer;
    std::string file;
    const char* ports;  // what the monitor offers by then; null: its pair
    std::string error;
  } rows[] = {
      {"unknown printer", "Nobody", path, nullptr, "unknown printer: Nobody"},
      {"missing file", "Laser", machine_.scratch() + "/absent.prn", nullptr,
       "cannot open " + machine_.scratch() + "/absent.prn: No such file or directory"},
      {"port no longer offered", "Orphan", path, "FAKE-1", "no monitor offers the port FAKE-2"},
  };
  for (const row& r : rows) {
    env_guard env;
    env.set("FAKE_MONITOR_PORTS", r.ports ? std::optional<std::string>(r.ports) : std::nullopt);
    forget_events();
    const job_result result = print_file(r.printer, r.file, {});
    EXPECT_FALSE(result.ok) << r.name;
    EXPECT_EQ(result.error, r.error) << r.name;
    // Ids are given out in run_job, from 1 on, so 0 shows that the job never got that far.
    EXPECT_EQ(result.job_id, 0u) << r.name;
    // No port is opened: the monitor may be asked, and refuses.
    for (const std::string& line : events()) {
      // The length is checked first, so that taking 8, the length of " refused", from it can't
      // wrap below zero.
      const bool refused_open = line.rfind("open_port", 0) == 0 && line.size() > 8 &&
                                line.compare(line.size() - 8, 8, " refused") == 0;
      EXPECT_TRUE(line.rfind("open_port", 0) != 0 || refused_open) << r.name << ": " << line;
    }
  }
}

// Texts reach the monitor in the platform's form: the monitor reads them
// back as UTF-16 on NT and as ANSI on 95, and only the right form reads as
// the names given.
TEST_F(Spooler, BothPlatformsPassTextsInTheirOwnForm) {
  struct row {
    const char* name;
    DWORD platform;
    const char* folder;
  } rows[] = {
      {"Windows NT", VER_PLATFORM_WIN32_NT, "System32"},
      {"Windows 95", VER_PLATFORM_WIN32_WINDOWS, "System"},
  };
  // The two bytes are one letter in UTF-8. A name in plain ASCII would have the same bytes in ANSI
  // and couldn't show a missing conversion.
  const std::string printer = "Caf\xC3\xA9 Laser";
  for (const row& r : rows) {
    // A machine of its own for each row, with empty registrations. Its library lies at another
    // path, so load_monitor initialises it afresh and each log begins with an init.
    testing::temp_machine machine;
    env_guard env;
    const std::string out = machine.scratch() + "/fake";
    fs::create_directories(out);
    env.set("FAKE_MONITOR_OUT", out);
    // Must come before add_fake, which copies the library into the system folder of the platform
    // in force.
    set_platform(r.platform);
    ASSERT_EQ(platform_id(), r.platform) << r.name;
    EXPECT_EQ(fs::path(host_path(system_folder())).filename(), r.folder) << r.name;
    add_fake();
    ASSERT_EQ(add_printer_on(printer.c_str(), "FAKE-2"), TRUE) << r.name << ": error " << get_last_error();
    const std::string bytes = job_bytes(9000, 11);
    const std::string path = machine.scratch() + "/job.prn";
    put_file(path, bytes);
    const job_result result = print_file(printer.c_str(), path, {});
    ASSERT_TRUE(result.ok) << r.name << ": " << result.error;
    // The monitor opened the printer by the name it read: its report reached the job.
    EXPECT_EQ(result.status, JOB_STATUS_PRINTED) << r.name;
    EXPECT_TRUE(read_whole_file(out + "/job" + std::to_string(result.job_id) + "-pass1.bin") == bytes) << r.name;
    const std::string job = std::to_string(result.job_id);
    const std::vector<std::string> expected = {
        std::string("init ") + FAKE_ROOT,
        "open_port FAKE-2",
        "start_doc " + printer + " job " + job,
        "end_doc job " + job + " 9000 bytes",
        "close_port FAKE-2",
    };
    std::vector<std::string> seen;
    // Read here and not through events(), which looks in the fixture's folder, while this row's
    // fake writes to its own.
    std::istringstream in(read_whole_file(out + "/events.log"));
    for (std::string line; std::getline(in, line);) seen.push_back(line);
    EXPECT_EQ(seen, expected) << r.name;
  }
}

TEST_F(Spooler, JobsOnSeveralThreadsAtOnce) {
  add_fake();
  ASSERT_EQ(add_printer_on("Laser", "FAKE-1"), TRUE);
  ASSERT_EQ(add_printer_on("Inkjet", "FAKE-2"), TRUE);
  // Short writes split each job into dozens of calls, which gives the threads room to interleave.
  // Two of the three jobs share the port FAKE-1.
  env_.set("FAKE_MONITOR_TAKE", "1000");
  struct job {
    const char* printer;
    std::string bytes;
    std::string path;
    job_result result;
  } jobs[] = {
      {"Laser", job_bytes(40000, 1), {}, {}},
      {"Inkjet", job_bytes(50000, 2), {}, {}},
      {"Laser", job_bytes(30000, 3), {}, {}},
  };
  int n = 0;
  // The files are written before any thread starts, each under its own name, since the default
  // name would make them overwrite one another.
  for (job& j : jobs) j.path = job_file(j.bytes, ("job" + std::to_string(n++) + ".prn").c_str());
  std::vector<std::thread> threads;
  // Each thread writes to its own array element, which doesn't move. The results are read only
  // after the joins.
  for (job& j : jobs) threads.emplace_back([&j] { j.result = print_file(j.printer, j.path, {}); });
  for (std::thread& t : threads) t.join();

  std::vector<DWORD> ids;
  for (const job& j : jobs) {
    ASSERT_TRUE(j.result.ok) << j.printer << ": " << j.result.error;
    EXPECT_EQ(j.result.status, JOB_STATUS_PRINTED) << j.printer;
    EXPECT_TRUE(pass_data(j.result.job_id, 1) == j.bytes) << j.printer << " job " << j.result.job_id;
    ids.push_back(j.result.job_id);
  }
  // Job ids come from one atomic counter, so they differ between threads and the pass files don't
  // collide.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
}

// ---- jobs handed over by another spooler ----------------------------------------

// A pipe whose other end a thread fills with `bytes` and closes.
class fed_pipe {
 public:
  explicit fed_pipe(std::string bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    // Written from a thread, because a pipe holds far less than the whole job on Linux by default
    // and a writer without a reader would wait forever. Closing the write end then tells the
    // reader that the stream is over.
    feeder_ = std::thread([this, bytes = std::move(bytes)] {
      EXPECT_FALSE(write_all(fds_[1], bytes));
      ::close(fds_[1]);
    });
  }
  ~fed_pipe() {
    ::close(fds_[0]);
    // The thread uses the descriptors of this object, so it has to end before the object does.
    feeder_.join();
  }
  int read_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread feeder_;
};

TEST_F(Spooler, AStreamHandedOverIsRestartedFromItsFirstByteUnderItsOwnPrinter) {
  add_fake();
  env_.set("FAKE_MONITOR_FAIL_AFTER", "70000");
  const std::string bytes = job_bytes(150 * 1000);
  // Declared before the source that reads from it, so the source is destroyed first.
  fed_pipe pipe(bytes);
  // A pipe can't be read twice. The source keeps what it has read in this folder, so that the
  // second pass can ask for offset 0 again.
  job_source source = job_source::stream(pipe.read_end(), machine_.scratch() + "/spool");
  std::vector<std::uint64_t> totals;
  // No printer of this name is registered. The job's record makes it known while the job runs,
  // which is how the fake can open it and send its commands.
  const job_result result = print_to_port(FAKE, "FAKE-1", "cups-queue", source,
                                          [&](const job_progress& p) { totals.push_back(p.total); });
  ASSERT_TRUE(result.ok) << result.error;
  // The monitor reached the printer it was given: it asked for the restart
  // and marked the job sent.
  EXPECT_EQ(result.restarts, 1);
  EXPECT_EQ(result.status, JOB_STATUS_PRINTED | JOB_STATUS_RESTART);
  EXPECT_TRUE(pass_data(result.job_id, 1) == bytes.substr(0, 70000));
  EXPECT_TRUE(pass_data(result.job_id, 2) == bytes);
  ASSERT_FALSE(totals.empty());
  // The 0 is what run_job and write_job put in for a size the source can't tell yet.
  EXPECT_EQ(totals.front(), 0u) << "a stream's length is unknown at first";
  EXPECT_EQ(result.bytes, bytes.size());
  EXPECT_TRUE(fs::is_empty(machine_.scratch() + "/spool")) << "the spooled stream has no name";
  // The printer is known for as long as its job runs, and only then.
  spool_handle handle = 0;
  // The name was known through the job's record alone, and run_job has removed that by now.
  EXPECT_EQ(open_printer("cups-queue", &handle, nullptr), FALSE);
}

TEST_F(Spooler, AStopEndsTheDocumentAndClosesThePort) {
  add_fake();
  env_.set("FAKE_MONITOR_TAKE", "1000");
  job_source source = job_source::file(job_file(job_bytes(50000)));
  std::stop_source stop;
  const job_result result = print_to_port(FAKE, "FAKE-1", "cups-queue", source,
                                          [&](const job_progress& p) {
                                            // Asked from within a report, so write_job sees it
                                            // before the next write. With pieces of 1000 bytes the
                                            // job ends at 3000 exactly.
                                            if (p.sent >= 3000) stop.request_stop();
                                          },
                                          stop.get_token());
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.bytes, 3000u);
  // What was sent before the stop is the unchanged start of the job.
  EXPECT_EQ(pass_data(result.job_id, 1), job_bytes(50000).substr(0, 3000));
  const std::vector<std::string> seen = events();
  ASSERT_GE(seen.size(), 2u);
  // A cancelled pass still goes through end_doc_port and then close_port, so the monitor isn't
  // left with an open document.
  EXPECT_EQ(seen[seen.size() - 2], "end_doc job " + std::to_string(result.job_id) + " 3000 bytes");
  EXPECT_EQ(seen.back(), "close_port FAKE-1");
}

TEST_F(Spooler, HandedOverJobsThatCannotStart) {
  add_fake();
  struct row {
    const char* name;
    const char* monitor;
    const char* port;
    std::string file;
    // 0 for the missing file: print_to_port looks at the source before it opens the port, and such
    // a failure sets a text but no code.
    DWORD error_code;
    std::string error;
  } rows[] = {
      {"port not offered", FAKE, "FAKE-9", job_file("x"), ERROR_UNKNOWN_PORT, "no monitor offers the port FAKE-9"},
      {"monitor not registered", "Nobody", "FAKE-1", job_file("x"), ERROR_UNKNOWN_PRINT_MONITOR,
       "cannot load the monitor Nobody (error 3000)"},
      {"missing file", FAKE, "FAKE-1", machine_.scratch() + "/absent.prn", 0,
       "cannot open " + machine_.scratch() + "/absent.prn: No such file or directory"},
  };
  // The printer is the same unregistered name in each row. That is no obstacle, since
  // print_to_port never looks it up.
  for (const row& r : rows) {
    job_source source = job_source::file(r.file);
    const job_result result = print_to_port(r.monitor, r.port, "cups-queue", source, {});
    EXPECT_FALSE(result.ok) << r.name;
    EXPECT_EQ(result.error_code, r.error_code) << r.name;
    EXPECT_EQ(result.error, r.error) << r.name;
  }
}

}  // namespace
}  // namespace plat
