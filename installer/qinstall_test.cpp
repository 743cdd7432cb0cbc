// qinstall run as a program into a machine of the test's own, and the
// machine's uninst.exe run on the log it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/settings_store.h"
#include "installer/install_log.h"
#include "installer/monitor_registrations.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/root_trust.h"
#include "platform/spooler.h"
#include "platform/testing/program.h"
#include "platform/testing/registry_key.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"
#include "platform/testing/unprivileged.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using install_log::entry;
using install_log::kind;
using plat::testing::as_user;
using plat::testing::bin_dir;
using plat::testing::key_exists;
using plat::testing::program_result;
using plat::testing::read_whole_file;
using plat::testing::run_program;
using plat::testing::temp_machine;

// Tests start the built qinstall as a separate process against a temp_machine and judge it by its
// exit code, its printed text, the files on the machine's drives, the registry and the install
// log. Most of them then run uninst on that log and check that what was made is gone and what was
// there before has stayed. The machine has to exist before paths and registry values are looked
// up, because those lookups go to the machine in force. Product paths are drive paths such as
// C:\Program Files, so they pass through host() before the filesystem is asked about them. Helpers
// further down give snapshots of a drive, small or read-only filesystems and a separate build
// tree, for installations that have to fail.
const std::string APP_PATHS = key_text(APP_PATHS_KEY);
// Drive paths, as the product stores and shows them.
constexpr const char* PROGRAM_FILES = "C:\\Program Files";
// Where qinstall installs when it gets no --folder. The tests that pass none rely on this being
// its built-in default.
constexpr const char* INSTALL_FOLDER = "C:\\Program Files\\IP-QLX";

// Where a drive path is on the host (a host path stays as it is).
std::string host(const std::string& path) { return plat::host_path(path); }
// Used for the log entry that the monitor's registration should leave. The registration itself is
// read back through registrations().
constexpr const char* MONITOR_KEY = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\IP-QLX";

// Korrin -install would search the machine's real network: left out here
// (the LAN tests run the whole installation).
program_result qinstall(const std::vector<std::string>& arguments = {}) {
  // A test's own arguments follow the fixed option, so a wrong argument is tried on an otherwise
  // valid command line.
  std::vector<std::string> argv = {bin_dir() + "/qinstall", "--no-printer-list"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(as_user(argv));
}

// Reads a text value below HKEY_LOCAL_MACHINE. Failures come back as a text in parentheses instead
// of an empty string, so a failed comparison shows whether the key, the value or the text type was
// missing.
std::string registry_text(const char* key_path, const char* name) {
  plat::reg_key key = 0;
  if (plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, key_path, plat::KEY_READ, &key) != 0) return "(no key)";
  char buffer[1024] = {};
  // One byte of the zeroed buffer is held back, so a value of up to 1023 bytes stored without its
  // terminator still ends in a null when it is turned into a string.
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  const LONG result = plat::reg_query_value(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size);
  // Closed before the result is looked at, so both outcomes of the query release the key.
  plat::reg_close_key(key);
  if (result != 0) return "(no value)";
  return type == plat::REG_SZ ? std::string(buffer) : "(not text)";
}

using installer_testing::registration;
using installer_testing::registrations;

// The programs of the build tree that go into the install folder.
std::vector<std::string> built_programs() {
  // The order of the names matters: the log is compared as one text, with the programs in this
  // order. A program that was not built is left out, so the expectations follow what the build
  // tree holds.
  std::vector<std::string> programs;
  for (const char* name : {"Korrin", "discover", "qsearch"}) {
    if (fs::exists(bin_dir() + "/" + name)) programs.push_back(name);
  }
  return programs;
}

// The machine's uninst.exe as the product starts it: the quotes are part of
// the one argument.
program_result run_uninst(const std::string& log) {
  // The log may be given as a drive path or as a host path; the tests use both. No shell takes the
  // quotes away, so for the log X the program receives -f"X" with the quotes in it.
  return run_program(as_user({host(plat::path_join(plat::windows_folder(), "uninst.exe")), "-f\"" + log + "\""}));
}

// The platform library the build's programs run on.
std::string built_platform() { return plat::testing::lib_dir() + "/libquillon_platform.so"; }

// An empty read never counts as a match, so two empty files are reported as different and a copy
// that came out empty cannot pass.
bool same_file_contents(const std::string& a, const std::string& b) {
  const std::string left = read_whole_file(a);
  return !left.empty() && left == read_whole_file(b);
}

// The expected log grows alongside the checks of the copied files, so the order of the push_back
// calls is itself part of what is tested. The same list then tells which paths must be gone after
// uninst.
TEST(QinstallTest, InstallsIntoTheMachineAndUninstRemovesItAgain) {
  temp_machine machine;
  const std::string program_files = PROGRAM_FILES;
  const std::string folder = INSTALL_FOLDER;
  // Program Files must be absent at the start: qinstall logs a folder when it made it, and the
  // expected log begins with both Program Files and the folder inside it.
  ASSERT_FALSE(fs::exists(host(program_files)));
  const program_result installed = qinstall();
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  const std::vector<std::string> programs = built_programs();
  // Without this check the loop over the programs could run on an empty list and pass with nothing
  // compared.
  ASSERT_NE(std::find(programs.begin(), programs.end(), "qsearch"), programs.end());
  const std::string lib = plat::testing::lib_dir();
  const std::string ostrav = plat::path_join(folder, "libostrav.so");
  const std::string brevik = plat::path_join(plat::system_folder(), "libbrevik.so");
  const std::string uninst = plat::path_join(plat::windows_folder(), "uninst.exe");
  const std::string platform = plat::path_join(plat::system_folder(), "libquillon_platform.so");
  // The uninstall utility and the library it runs on first, so that it is
  // there whatever fails after.
  std::vector<entry> expected = {{kind::folder, program_files, {}},
                                 {kind::folder, folder, {}},
                                 {kind::file, platform, {}},
                                 {kind::file, uninst, {}}};
  for (const std::string& program : programs) {
    const std::string path = plat::path_join(folder, program);
    EXPECT_TRUE(same_file_contents(host(path), bin_dir() + "/" + program)) << path;
    EXPECT_EQ(fs::status(host(path)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << path;
    expected.push_back({kind::file, path, {}});
  }
  const std::string help = plat::path_join(folder, "kavhelp.htm");
  EXPECT_TRUE(same_file_contents(host(help), bin_dir() + "/kavhelp.htm")) << "the help page beside discover";
  expected.push_back({kind::file, help, {}});
  EXPECT_TRUE(same_file_contents(host(ostrav), lib + "/libostrav.so"));
  EXPECT_TRUE(same_file_contents(host(brevik), lib + "/libbrevik.so"));
  EXPECT_TRUE(same_file_contents(host(uninst), bin_dir() + "/uninst"));
  EXPECT_TRUE(same_file_contents(host(platform), built_platform()));
  EXPECT_FALSE(fs::exists(host(plat::path_join(folder, "libquillon_platform.so")))) << "the programs reach the system folder";
  expected.push_back({kind::file, ostrav, {}});
  expected.push_back({kind::file, brevik, {}});
  expected.push_back({kind::key, APP_PATHS, {}});
  // The Path value follows the key that holds it. Key, file and folder entries leave the third
  // field empty.
  expected.push_back({kind::value, APP_PATHS, "Path"});
  expected.push_back({kind::key, MONITOR_KEY, {}});

  EXPECT_EQ(registry_text(APP_PATHS.c_str(), "Path"), folder);
  const std::string log = plat::path_join(folder, "IP-QLX.isu");
  // Comparing the whole text catches an entry that is missing, one too many or out of order, which
  // a search for single lines would not.
  EXPECT_EQ(read_whole_file(host(log)), install_log::text_of(expected));
  EXPECT_EQ(registrations(), (std::vector<registration>{{"IP-QLX", "Windows NT x86", "libbrevik.so"}}));
  EXPECT_NE(installed.out.find("qinstall: the printer list is left as it is\n"), std::string::npos) << installed.out;
  // The walk takes in the whole machine, since copies go to the Windows and system folders as well
  // as to the install folder.
  for (const auto& made : fs::recursive_directory_iterator(machine.root())) {
    EXPECT_NE(made.path().extension(), ".new") << "a half-made copy is left";
  }

  const program_result removed = run_uninst(log);
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  for (const entry& e : expected) {
    // Key and value entries have no path on the disk; the registry checks after the loop answer
    // for them.
    if (e.what == kind::file || e.what == kind::folder) {
      EXPECT_FALSE(fs::exists(host(e.path))) << e.path;
    }
  }
  EXPECT_FALSE(fs::exists(host(log)));
  EXPECT_FALSE(key_exists(APP_PATHS.c_str()));
  EXPECT_TRUE(registrations().empty());
  // These two folders were not in the log, so uninst has to leave them although it removed files
  // from both.
  EXPECT_TRUE(fs::is_directory(host(plat::system_folder())));
  EXPECT_TRUE(fs::is_directory(host(plat::windows_folder())));
}

// The installed Korrin, as the product's removal entry starts it: without a
// display its message boxes go to the console.
program_result korrin_uninstall(const std::string& folder) {
  return run_program(as_user({host(plat::path_join(folder, "Korrin")), "-Uninstall"}));
}

// Looks every 20 ms, so a timeout of 10000 means at most 500 sleeps. A path that is gone already
// costs no wait, and the last look after the loop decides, so a removal during the final sleep
// still counts.
bool gone_within(const std::string& path, int timeout_ms) {
  for (int waited = 0; fs::exists(path) && waited < timeout_ms; waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !fs::exists(path);
}

TEST(QinstallTest, KorrinUninstallWaitsForTheWindowsPrintersThenRemovesTheProduct) {
  temp_machine machine;
  const program_result installed = qinstall();
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  // The folder is read from the registry, so the rest of the test starts Korrin from the place the
  // installation recorded.
  const std::string folder = registry_text(APP_PATHS.c_str(), "Path");
  ASSERT_EQ(folder, INSTALL_FOLDER);
  ASSERT_TRUE(fs::exists(host(plat::path_join(folder, "Korrin"))));
  const std::string directory = machine.scratch();
  // The setting points at the scratch folder, where qlxconf.ini is written next. The length counts
  // the terminating null, hence the size plus one.
  ASSERT_EQ(kiv_set_registry_string(QLX_KEY, "Configuration File Directory", directory.c_str(),
                                    static_cast<int>(directory.size() + 1)),
            0);
  std::ofstream(directory + "/qlxconf.ini", std::ios::binary) << "1.0\r\nLab-1 $127.0.0.1 $10001 $p $S## \r\n";
  // The second string repeats Lab-1 from the line in qlxconf.ini. That match connects the Windows
  // printer to one of the product's ports and makes Korrin refuse; Front Desk is the name its
  // message has to show.
  plat::printer_info_2 printer{const_cast<char*>("Front Desk"), const_cast<char*>("Lab-1")};
  ASSERT_TRUE(plat::add_printer(nullptr, 2, &printer));

  const program_result refused = korrin_uninstall(folder);
  // A refusal also ends with exit code 0, so the message and the untouched installation are what
  // tell it from a removal.
  EXPECT_EQ(refused.exit_code, 0) << refused.err;
  EXPECT_NE(refused.err.find("The following printers are connected to windows:\n\nFront Desk\n\n"
                             "Please remove them before uninstalling the program."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(registrations().size(), 1u) << "nothing is removed while a Windows printer uses a port";
  EXPECT_TRUE(fs::exists(host(plat::path_join(folder, "IP-QLX.isu"))));

  // With the printer deleted, the same command that was refused before has to go through. Deleting
  // needs an open handle, which is closed afterwards.
  plat::spool_handle handle = 0;
  ASSERT_TRUE(plat::open_printer("Front Desk", &handle, nullptr));
  ASSERT_TRUE(plat::delete_printer(handle));
  plat::close_printer(handle);
  const program_result removed = korrin_uninstall(folder);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  // Checked at once, with no waiting: the registration must be gone when Korrin exits. The folder
  // and the library get up to ten seconds each, because the utility removes them on its own time.
  EXPECT_TRUE(registrations().empty());
  // The utility goes on by itself after Korrin has ended.
  EXPECT_TRUE(gone_within(host(folder), 10000)) << folder;
  EXPECT_TRUE(gone_within(host(plat::path_join(plat::system_folder(), "libbrevik.so")), 10000));
  // Comes after the waits, when the utility has had time to finish, since this check does not
  // poll.
  EXPECT_FALSE(key_exists(APP_PATHS.c_str()));
}

// Where the installed programs find the platform library: in the system
// folder from C:\Program Files\IP-QLX, on Windows NT and Windows 95 machines
// alike, beside themselves in a folder of their own. They start with no help
// from the environment, and uninst.exe removes every copy.
TEST(QinstallTest, InstalledProgramsStartWithACleanEnvironment) {
  // The platform id is written into the machine and decides which system folder is in use;
  // own_folder decides both where qinstall installs and whether a copy of the platform library is
  // expected beside the programs.
  struct row {
    const char* name;
    const char* platform_id;
    const char* system_folder;
    bool own_folder;
  };
  const row rows[] = {
      {"Windows NT", "2", "System32", false},
      {"Windows 95", "1", "System", false},
      {"a folder of its own", "2", "System32", true},
  };
  for (const row& r : rows) {
    // A fresh machine for each row, so neither the platform id nor installed files carry over to
    // the next.
    temp_machine machine;
    const char* machine_key[] = {"SYSTEM", "Stand-in Machine", nullptr};
    // Has to be set before qinstall runs, because the system folder follows from it: "1" gives
    // System and "2" gives System32. The length 2 is the one digit and its null.
    ASSERT_EQ(kiv_set_registry_string(machine_key, "Platform Id", r.platform_id, 2), 0);
    // Put together from the row's own folder name instead of plat::system_folder(), so the
    // expectation does not lean on the lookup under test.
    const std::string system = host(plat::path_join(plat::windows_folder(), r.system_folder));
    // The folder as a host path or as a drive path.
    const std::string folder = r.own_folder ? machine.scratch() + "/Quillon" : INSTALL_FOLDER;
    const program_result installed = qinstall({"--folder", folder});
    ASSERT_EQ(installed.exit_code, 0) << r.name << "\n" << installed.out << installed.err;
    EXPECT_TRUE(same_file_contents(system + "/libquillon_platform.so", built_platform())) << r.name;
    EXPECT_EQ(fs::exists(host(plat::path_join(folder, "libquillon_platform.so"))), r.own_folder) << r.name;

    // Started, they tell their usage; one that cannot load its libraries
    // does not get that far.
    const program_result help = run_program(as_user({host(plat::path_join(folder, "qsearch")), "--help"}));
    // Position 0 means the usage text is the first thing on the error stream. A loader's complaint
    // about a missing library would stand there instead.
    EXPECT_EQ(help.err.find("usage: qsearch"), 0u) << r.name << "\n" << help.err;
    // Korrin is not in every build tree, so it is checked where it was installed. Its whole error
    // text is compared, so a loader message before or after it would fail the row.
    if (fs::exists(host(plat::path_join(folder, "Korrin")))) {
      const program_result korrin = run_program(as_user({host(plat::path_join(folder, "Korrin"))}));
      EXPECT_EQ(korrin.exit_code, 1) << r.name;
      EXPECT_EQ(korrin.err, "Korrin: no display to show the Setup dialog on (set DISPLAY)\n") << r.name;
    }

    const std::string log = plat::path_join(folder, "IP-QLX.isu");
    const program_result removed = run_uninst(log);
    EXPECT_EQ(removed.exit_code, 0) << r.name << "\n" << removed.out << removed.err;
    EXPECT_FALSE(fs::exists(host(folder))) << r.name;
    EXPECT_FALSE(fs::exists(system + "/libquillon_platform.so")) << r.name;
    EXPECT_FALSE(fs::exists(host(plat::path_join(plat::windows_folder(), "uninst.exe")))) << r.name;
  }
}

// The second run overwrites the log of the first. Had it logged just the folders it made itself,
// their entries would be lost and uninst would leave Program Files behind, which the last check
// would show.
TEST(QinstallTest, SecondRunFindsTheMonitorAndKeepsTheFoldersInTheLog) {
  temp_machine machine;
  ASSERT_EQ(qinstall().exit_code, 0);
  const std::string log = host(plat::path_join(INSTALL_FOLDER, "IP-QLX.isu"));
  const std::string first_log = read_whole_file(log);
  const program_result again = qinstall();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("qinstall: the monitor IP-QLX is registered already\n"), std::string::npos) << again.out;
  // The folders exist by now, so no line may claim that one was made, even though both stay in the
  // log.
  EXPECT_EQ(again.out.find("made the folder"), std::string::npos) << again.out;
  EXPECT_EQ(read_whole_file(log), first_log);
  EXPECT_EQ(registrations().size(), 1u);
  const program_result removed = run_uninst(log);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(fs::exists(host(PROGRAM_FILES)));
}

// An administrator's umask of 000 opens nothing of the machine to other
// users: every folder and file qinstall, the registry and uninst's copy make
// is writable by its owner alone, and root may use the machine.
TEST(QinstallTest, UnderUmaskZeroNothingItMakesIsWritableByOthers) {
  temp_machine machine;
  // The umask belongs to the whole process and is inherited by qinstall. It is put back right
  // after the run and before the first ASSERT, which could leave the test early and pass a zero
  // umask on to later tests.
  const mode_t previous = ::umask(0);
  const program_result installed = qinstall();
  ::umask(previous);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  ASSERT_TRUE(fs::exists(host(plat::path_join(INSTALL_FOLDER, "IP-QLX.isu"))));
  int seen = 0;
  for (const auto& made : fs::recursive_directory_iterator(machine.root())) {
    // The scratch folder is the test's and not qinstall's work. A symbolic link is passed over
    // because status() would report the permissions of its target.
    if (made.path() == machine.scratch() || made.is_symlink()) continue;
    ++seen;
    const fs::perms perms = made.status().permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << made.path();
    // Folders and programs must be exactly 0755, other files exactly 0644. A file made as 0666
    // fails on the write bits first, and one made as 0600 fails the exact comparison.
    const bool program = made.is_directory() || (perms & fs::perms::owner_exec) != fs::perms::none;
    EXPECT_EQ(perms, program ? fs::perms(0755) : fs::perms(0644)) << made.path();
  }
  // A walk that met next to nothing would satisfy the loop, so a minimum is asked for.
  EXPECT_GT(seen, 10) << "the walk saw the installation";
  // An empty text means that root is not refused. The question is put when the test itself runs as
  // root.
  if (::geteuid() == 0) {
    EXPECT_EQ(plat::root_refusal(), "");
  }
}

TEST(QinstallTest, FolderOfItsOwnLogsOnlyTheFoldersItMade) {
  temp_machine machine;
  const std::string existing = machine.scratch() + "/Apps";
  fs::create_directories(existing);
  const std::string folder = existing + "/Quillon/Here";
  // The slash at the end is deliberate: the registry and the log must still hold the folder
  // without it, as the comparisons below use the plain name.
  const program_result installed = qinstall({"--folder", folder + "/"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  // Outside drive C:, the folder is on the host's drive.
  EXPECT_EQ(registry_text(APP_PATHS.c_str(), "Path"), plat::drive_path(folder));
  // Searching backwards from position 0 can match at the very start alone, so this tests for a
  // prefix.
  EXPECT_EQ(registry_text(APP_PATHS.c_str(), "Path").rfind("Z:\\", 0), 0u);
  EXPECT_TRUE(fs::exists(folder + "/qsearch"));
  EXPECT_TRUE(fs::exists(folder + "/IP-QLX.isu"));
  EXPECT_FALSE(fs::exists(host(PROGRAM_FILES)));
  const std::string log = read_whole_file(folder + "/IP-QLX.isu");
  // The line end belongs to the search text. Without it the line for the Quillon folder, which
  // begins with the same path, would match too.
  EXPECT_EQ(log.find("folder " + plat::drive_path(existing) + "\r\n"), std::string::npos) << log;
  // The two folders qinstall did make must stand next to each other with the outer one first.
  EXPECT_NE(log.find("\r\nfolder " + plat::drive_path(existing + "/Quillon") + "\r\nfolder " +
                     plat::drive_path(folder) + "\r\n"),
            std::string::npos)
      << log;

  const program_result removed = run_uninst(folder + "/IP-QLX.isu");
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(fs::exists(existing + "/Quillon"));
  EXPECT_TRUE(fs::is_directory(existing)) << "a folder it did not make stays";
}

// Installed into the folder it takes its libraries from, qinstall leaves
// them in place and out of the log: removing the product keeps them.
TEST(QinstallTest, FilesAlreadyInPlaceStayOutOfTheLogAndStay) {
  temp_machine machine;
  // This variable hides the host() function for the rest of the test, which is why the last check
  // calls plat::host_path by its full name.
  const std::string host = machine.scratch() + "/host";
  fs::create_directories(host + "/bin");
  fs::create_directories(host + "/lib");
  // The copied qinstall takes its programs from this bin folder and its libraries from the lib
  // folder next to it, so source and install folder can be made to coincide without touching the
  // real build tree.
  for (const char* program : {"qinstall", "uninst", "qsearch"}) {
    fs::copy_file(bin_dir() + "/" + program, host + "/bin/" + program);
  }
  const std::vector<std::string> libraries = {"libquillon_platform.so", "libostrav.so", "libbrevik.so"};
  for (const std::string& library : libraries) {
    fs::copy_file(plat::testing::lib_dir() + "/" + library, host + "/lib/" + library);
  }

  const program_result installed =
      run_program(as_user({host + "/bin/qinstall", "--no-printer-list", "--folder", host + "/lib"}));
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  // libbrevik.so is not looked for here: it goes to the system folder, so for that one the source
  // and the target differ.
  for (const char* library : {"libquillon_platform.so", "libostrav.so"}) {
    EXPECT_NE(installed.out.find("qinstall: " + host + "/lib/" + library + " is in place already\n"), std::string::npos)
        << installed.out;
  }
  const std::string log = read_whole_file(host + "/lib/IP-QLX.isu");
  // The trailing \lib is the start of the library names, not a folder. One search thus finds a
  // file entry for any of the libraries in the install folder.
  EXPECT_EQ(log.find("file " + plat::drive_path(host + "/lib") + "\\lib"), std::string::npos) << log;
  // Shows that the log does list files from this folder in this notation, so the search before it
  // did not come up empty because of the path's form.
  EXPECT_NE(log.find("file " + plat::drive_path(host + "/lib/qsearch") + "\r\n"), std::string::npos) << log;

  const program_result removed = run_uninst(host + "/lib/IP-QLX.isu");
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists(host + "/lib/qsearch"));
  // The libraries are what qinstall installs from, so their loss here would mean that uninst had
  // deleted the source. The copy in the system folder was made by qinstall and has to go.
  for (const std::string& library : libraries) EXPECT_TRUE(fs::exists(host + "/lib/" + library)) << library;
  EXPECT_FALSE(fs::exists(plat::host_path(plat::path_join(plat::system_folder(), "libquillon_platform.so"))));
}

TEST(QinstallTest, RefusesUnknownArgumentsWithoutTouchingTheMachine) {
  temp_machine machine;
  // In turn: an option without its value, a misspelt option, a stray word, an empty folder name,
  // and --remove without a log. The first element spells out its type because bare braces would
  // give the list none.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--folder"}, {"--floder", "x"}, {"extra"}, {"--folder", ""}, {"--remove"}}) {
    const program_result result = qinstall(arguments);
    EXPECT_EQ(result.exit_code, 1) << arguments[0];
    EXPECT_NE(result.err.find("usage: qinstall"), std::string::npos) << result.err;
  }
  // The attempts share one machine, so a single look at the end covers what any of them may have
  // left.
  EXPECT_FALSE(fs::exists(host(PROGRAM_FILES)));
  EXPECT_TRUE(registrations().empty());
}

TEST(QinstallTest, FailsClearlyWhenTheFolderCannotBeMade) {
  temp_machine machine;
  // A plain file stands where a parent folder is needed, so no folder can be made below it,
  // whoever runs the test.
  const std::string file = machine.scratch() + "/a file";
  { std::ofstream(file) << "in the way"; }
  const program_result result = qinstall({"--folder", file + "/IP-QLX"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("qinstall: cannot make the folder " + file), std::string::npos)
      << result.err;
  // The folder comes before any registration, so a failure there must leave the registry as it
  // was.
  EXPECT_TRUE(registrations().empty());
  EXPECT_FALSE(key_exists(APP_PATHS.c_str()));
}

// A machine user nobody cannot write: its folder (root's, and without its
// drive C: folder) and the folder qinstall is started in (nobody's, outside
// the machine) are left as they were, and the failure names the drive
// qinstall has not got. The host's root and the starting folder are never
// taken for a drive the machine lacks.
TEST(QinstallTest, AMachineItCannotWriteGetsNothingAndNothingOutsideItIsMade) {
  // Both giving a folder to another user and starting a program as that user need root.
  if (::geteuid() != 0) GTEST_SKIP() << "runs qinstall as user nobody, which needs root";
  temp_machine machine;
  const std::string root = machine.scratch() + "/unwritable";
  const std::string here = machine.scratch() + "/here";
  fs::create_directories(root);
  fs::create_directories(here);
  // Mode 0755 on all three lets user nobody pass through to the machine and the starting folder
  // but not write in the first. Either of the outer folders, if closed to others, would make
  // qinstall fail for a different reason.
  for (const std::string& folder : {machine.root(), machine.scratch(), root}) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  // The starting folder belongs to nobody, so qinstall could write there. Finding it empty
  // afterwards shows that it did not, and not merely that it was prevented.
  ASSERT_EQ(::chown(here.c_str(), plat::testing::NOBODY, plat::testing::NOBODY), 0);
  struct row {
    const char* name;
    std::vector<std::string> arguments;
    std::string failure;
  };
  const row rows[] = {
      {"the default folder", {},
       "qinstall: cannot make the folder C:\\Program Files\\IP-QLX: the machine has no drive C: (its folder in " +
           root + " cannot be made)\n"},
      {"a folder on a drive the machine lacks", {"--folder", "D:\\IP-QLX"},
       "qinstall: cannot make the folder D:\\IP-QLX: the machine has no drive D:\n"},
  };
  for (const row& r : rows) {
    // setpriv gives up root and the extra groups first, then env -C enters the starting folder,
    // and qinstall inherits both.
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "/usr/bin/env",     "-C",            here,            bin_dir() + "/qinstall",
                                     "--no-printer-list"};
    argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
    // QUILLON_ROOT makes the unwritable folder the machine for this run, in place of the
    // temp_machine around it.
    const program_result installed = run_program(as_user(argv, {"QUILLON_ROOT=" + root}));
    EXPECT_EQ(installed.exit_code, 1) << r.name << "\n" << installed.out << installed.err;
    EXPECT_NE(installed.err.find(r.failure), std::string::npos) << r.name << "\n" << installed.err;
    EXPECT_TRUE(fs::is_empty(root)) << r.name;
    EXPECT_TRUE(fs::is_empty(here)) << r.name << ": the folder it started in";
  }
}

// What a folder holds: every path below it, a file's with its size, sorted.
std::vector<std::string> contents(const std::string& folder) {
  // A folder ends in a slash and a file carries its size, as in "autoexec.bat 4096". Directory
  // iteration has no fixed order, so without the sort two snapshots of the same tree could differ.
  std::vector<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string line = fs::relative(item.path(), folder).string();
    line += item.is_directory() ? "/" : " " + std::to_string(item.file_size());
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Looks at the registry alone; tests that care about files compare snapshots from contents() as
// well.
void expect_nothing_installed() {
  EXPECT_FALSE(key_exists(APP_PATHS.c_str()));
  EXPECT_TRUE(registrations().empty());
}

constexpr std::size_t PAGE = 4096;

// Rounds up, because tmpfs hands out space in whole pages: 1 byte and 4096 bytes take one page,
// 4097 bytes take two, and an empty file takes none.
std::size_t pages(const std::string& path) { return (fs::file_size(path) + PAGE - 1) / PAGE; }

TEST(QinstallTest, OnAFullDriveFailsWithTheCauseAndUninstRemovesWhatWasMade) {
  // What goes onto drive C:, the uninstall utility and its library first.
  std::size_t utility = pages(bin_dir() + "/uninst") + pages(built_platform());
  std::size_t rest = pages(plat::testing::lib_dir() + "/libostrav.so") + pages(plat::testing::lib_dir() + "/libbrevik.so");
  for (const std::string& program : built_programs()) rest += pages(bin_dir() + "/" + program);
  struct row {
    const char* name;
    std::size_t free_pages;  // beside one page of a file there before
    const char* failure;
  };
  const row rows[] = {
      {"no room for the log", 0, "qinstall: cannot write the install log "},
      // Room for the utility and the log, and half of the rest.
      {"no room for every file", utility + 1 + rest / 2, "qinstall: cannot copy "},
  };
  for (const row& r : rows) {
    temp_machine machine;
    const std::string drive = machine.root() + "/C";
    // The extra page is for autoexec.bat, which fills it exactly. With free_pages at 0 the drive
    // is a single page and full before qinstall starts, so the log is the first thing that finds
    // no room.
    const plat::testing::small_filesystem tmpfs(drive, (r.free_pages + 1) * PAGE);
    // A filesystem that cannot be set up here ends the whole test as skipped, not just this row.
    if (!tmpfs.failure().empty()) GTEST_SKIP() << tmpfs.failure();
    std::ofstream(drive + "/autoexec.bat", std::ios::binary) << std::string(PAGE, 'x');
    // Asked before the snapshot so that the system folder is part of it. uninst leaves that folder
    // in place, and it would otherwise show up as a difference at the end.
    ASSERT_TRUE(fs::is_directory(host(plat::system_folder())));
    const std::vector<std::string> before = contents(drive);

    const program_result installed = qinstall();
    EXPECT_EQ(installed.exit_code, 1) << r.name << "\n" << installed.out;
    EXPECT_NE(installed.err.find(r.failure), std::string::npos) << r.name << "\n" << installed.err;
    EXPECT_NE(installed.err.find(": No space left on device\n"), std::string::npos) << r.name << "\n" << installed.err;
    const std::string log = drive + "/Program Files/IP-QLX/IP-QLX.isu";
    // When a log is left, the message must name the command that uses it. When none is left,
    // qinstall has to have taken back what it made by itself, as the drive must equal the snapshot
    // either way.
    if (fs::exists(log)) {
      EXPECT_NE(installed.err.find("uninst.exe -f\"" + log + "\" removes what it made\n"), std::string::npos)
          << r.name << "\n" << installed.err;
      const program_result removed = run_uninst(log);
      EXPECT_EQ(removed.exit_code, 0) << r.name << "\n" << removed.out << removed.err;
    }
    EXPECT_EQ(contents(drive), before) << r.name;
    expect_nothing_installed();
  }
}

// A build tree of the test's own: qinstall is copied into it (it takes the
// programs from beside itself), the build's `programs` are linked beside it
// and its libraries are the build's.
class own_tree {
 public:
  // The lib link beside bin keeps the layout of the real build tree. qinstall is a real copy while
  // the others are links, since a linked one may be traced back to the build's bin folder and take
  // its programs from there.
  own_tree(const std::string& folder, const std::vector<std::string>& programs) : bin_(folder + "/bin") {
    fs::create_directories(bin_);
    fs::create_directory_symlink(plat::testing::lib_dir(), folder + "/lib");
    fs::copy_file(bin_dir() + "/qinstall", bin_ + "/qinstall");
    for (const std::string& program : programs) fs::create_symlink(bin_dir() + "/" + program, bin_ + "/" + program);
  }
  // A shell script in the tree as the program `name`.
  void put_script(const std::string& name, const std::string& script) const {
    // The name must not be among the programs given to the constructor: those are links, and
    // writing through one would overwrite the build's program. The unnamed stream closes at the
    // end of the statement, so the script is complete before it is made executable.
    std::ofstream(bin_ + "/" + name) << "#!/bin/sh\n" << script;
    fs::permissions(bin_ + "/" + name, fs::perms::owner_all);
  }
  // Adds no --no-printer-list, unlike the free function of the same name, so qinstall goes on to
  // run the tree's Korrin unless a test passes the option.
  program_result qinstall(const std::vector<std::string>& arguments = {}) const {
    std::vector<std::string> argv = {bin_ + "/qinstall"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
  }
  // Spelled through bin and back up, so it names the folder given to the constructor without being
  // equal to it as text.
  std::string folder() const { return bin_ + "/.."; }

 private:
  std::string bin_;
};

// A tree whose Korrin fails as one that cannot write the printer list does,
// after noting the folder it was started in.
TEST(QinstallTest, AFailedKorrinInstallFailsTheInstallationAndUninstRemovesIt) {
  temp_machine machine;
  // Korrin is left out of the linked programs so that the script can take its place.
  const own_tree tree(machine.scratch() + "/build", {"uninst", "qsearch"});
  const std::string started_in = tree.folder() + "/korrin-started-in";
  // The script leaves three traces to look for: its working folder in a file, a line on the error
  // stream, and exit code 3, which qinstall has to repeat in its own message.
  tree.put_script("Korrin", "pwd > '" + started_in + "'\necho \"Korrin: cannot write the printer list\" >&2\nexit 3\n");
  ASSERT_TRUE(fs::is_directory(host(plat::system_folder())));
  const std::vector<std::string> before = contents(plat::drive_c());

  const program_result installed = tree.qinstall();
  EXPECT_EQ(installed.exit_code, 1) << installed.out;
  // pwd prints a host path and a line end, hence the converted folder and the added newline.
  EXPECT_EQ(read_whole_file(started_in), host(INSTALL_FOLDER) + "\n") << "as an installation script starts it";
  const std::string log = host(plat::path_join(INSTALL_FOLDER, "IP-QLX.isu"));
  EXPECT_NE(installed.err.find("Korrin: cannot write the printer list\n"
                               "qinstall: Korrin -install failed with exit code 3: the printer list is not set up\n"
                               "qinstall: the installation is not complete; " +
                               host(plat::windows_folder()) + "/uninst.exe -f\"" + log +
                               "\" removes what it made\n"),
            std::string::npos)
      << installed.err;
  EXPECT_EQ(registrations().size(), 1u) << "the monitor was registered before Korrin ran";

  // The log of a failed installation must be as usable as that of a complete one, and the drive
  // must come back to the snapshot.
  const program_result removed = run_uninst(log);
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_EQ(contents(plat::drive_c()), before);
  expect_nothing_installed();
}

// The shell command a failed installation names for removing what it left.
std::string named_command(const std::string& err) {
  const std::string lead = "qinstall: this command removes them: ";
  const std::size_t at = err.find(lead);
  // Gives an empty string when no command is named. If the line has no end, find returns npos and
  // the oversized count makes substr take the rest of the text.
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  return err.substr(start, err.find('\n', start) - start);
}

// An installation that stops before the uninstall utility is in the machine
// names what it left and a command that removes it: the command works as a
// user copies it into a shell of their own, one whose environment names
// another machine.
TEST(QinstallTest, StoppedBeforeUninstIsInTheMachineItNamesTheCommandThatRemovesWhatItLeft) {
  enum class fault { read_only_system_folder, file_for_system_folder, no_uninst_to_install };
  struct row {
    const char* name;
    fault what;
    const char* failure;
  };
  const row rows[] = {
      {"the system folder is read-only", fault::read_only_system_folder, ": Read-only file system\n"},
      {"a file where the system folder goes", fault::file_for_system_folder,
       "qinstall: the machine's system folder cannot be made\n"},
      {"no uninstall utility to install", fault::no_uninst_to_install, "qinstall: uninst is in none of "},
  };
  // Collects the rows whose filesystem could not be set up. The other rows still run, and the test
  // is marked as skipped at the end, when their checks are done.
  std::string skipped;
  for (const row& r : rows) {
    temp_machine machine;
    std::vector<std::string> programs = {"qsearch"};
    if (r.what != fault::no_uninst_to_install) programs.push_back("uninst");
    const own_tree tree(machine.scratch() + "/build", programs);
    // Declared after the machine and so destroyed before it: the read-only folder is released
    // before the machine around it goes away. It stays in force while the removal command runs.
    std::optional<plat::testing::read_only_folder> read_only;
    // The file has to be there before anything asks for the system folder. In the other rows the
    // folder is asked for here, so that it exists before it is made read-only and before the
    // snapshot.
    if (r.what == fault::file_for_system_folder) {
      const std::string windows = host(plat::windows_folder());
      std::ofstream(windows + "/System32") << "not a folder";
    } else {
      ASSERT_TRUE(fs::is_directory(host(plat::system_folder()))) << r.name;
    }
    if (r.what == fault::read_only_system_folder) {
      read_only.emplace(host(plat::system_folder()));
      if (!read_only->failure().empty()) {
        skipped += std::string(r.name) + ": " + read_only->failure() + "\n";
        continue;
      }
    }
    const std::vector<std::string> before = contents(plat::drive_c());

    const program_result installed = tree.qinstall({"--no-printer-list"});
    EXPECT_EQ(installed.exit_code, 1) << r.name << "\n" << installed.out;
    EXPECT_NE(installed.err.find(r.failure), std::string::npos) << r.name << "\n" << installed.err;
    const std::string log = host(plat::path_join(INSTALL_FOLDER, "IP-QLX.isu"));
    EXPECT_NE(installed.err.find("qinstall: the installation is not complete, and the machine has no uninst.exe to "
                                 "remove what it made\n"
                                 "qinstall: left behind are the folders " +
                                 host(PROGRAM_FILES) + " and " + host(INSTALL_FOLDER) + ", and the install log " +
                                 log + ", which lists everything made\n"),
              std::string::npos)
        << r.name << "\n" << installed.err;
    const std::string command = named_command(installed.err);
    // The command has to carry its own machine in front, because the shell it is pasted into may
    // name a different one.
    EXPECT_EQ(command.rfind("QUILLON_ROOT=", 0), 0u) << r.name << "\n" << command;
    const std::string quoted_log = " --remove '" + log + "'";
    // Stops the row before the subtraction below, which would wrap around for a shorter or empty
    // command and make substr throw.
    ASSERT_GT(command.size(), quoted_log.size()) << r.name << "\n" << installed.err;
    EXPECT_EQ(command.substr(command.size() - quoted_log.size()), quoted_log) << r.name;

    // The shell starts with QUILLON_ROOT naming another folder. The assignment at the front of the
    // command overrides it, and the quotes keep the log's path in one piece despite the space in
    // Program Files.
    const program_result removed =
        run_program(as_user({"/bin/sh", "-c", command}, {"QUILLON_ROOT=" + machine.scratch() + "/another"}));
    EXPECT_EQ(removed.exit_code, 0) << r.name << "\n" << removed.out << removed.err;
    EXPECT_NE(removed.out.find("removed install log " + log + "\n"), std::string::npos)
        << r.name << "\n" << removed.out;
    EXPECT_EQ(contents(plat::drive_c()), before) << r.name;
    expect_nothing_installed();
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
