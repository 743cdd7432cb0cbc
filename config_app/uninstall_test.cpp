/*
 * Calls run_uninstall on a temporary machine and checks how far it gets through its steps:
 * connected printers, port monitor, install log, uninstall utility. A test first calls install(),
 * which builds a complete installation, and then adds printers or takes a piece away. The utility
 * is a small shell script that writes its argument to a file, so whether and how it was started is
 * read from that file. Questions and reports end up in the scripted message boxes.
 */
#include "config_app/uninstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings_store.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;

class UninstallTest : public ::testing::Test {
 protected:
  // A machine with the monitor registered, the list file's printers Lab-1,
  // Lab-10, Lab-2 and Lab-3, an install folder with its log and an uninstall
  // utility that notes its argument.
  void install(const char* platform) {
    // "2" selects the Windows NT branch, which reports connected printers and stops; "1" selects
    // the one that asks about each printer.
    set_machine("Platform Id", platform);
    // The monitor registered below names its library without a folder, so the file is put into the
    // system folder first.
    fs::copy_file(plat::testing::lib_dir() + "/libbrevik.so", plat::host_path(plat::system_folder()) + "/libbrevik.so");
    list_ = machine_.scratch() + "/qlxconf.ini";
    // The version line names a port too, but run_uninstall only traces that line. Lab-10 stands
    // before Lab-1, so a search for "Lab-1" meets the longer name first.
    std::ofstream(list_, std::ios::binary) << "1.0 Lab-1\r\n"
                                              "Lab-10 $127.0.0.1 $10001 $p $S## \r\n"
                                              "Lab-2 $127.0.0.1 $10002 $p $S## \r\n"
                                              "Lab-3 $127.0.0.1 $10003 $p $S## \r\n"
                                              "Lab-1 $127.0.0.1 $10004 $p $S## \r\n";
    set(QLX_KEY, "Configuration File Directory", machine_.scratch());
    plat::monitor_info_2 monitor{const_cast<char*>("IP-QLX"), const_cast<char*>("Windows NT x86"),
                                 const_cast<char*>("libbrevik.so")};
    ASSERT_TRUE(plat::add_monitor(nullptr, 2, &monitor));
    // folder_ is the Windows form, used for the registry and in the expected argument;
    // host_folder_ is the same place as the file functions here need it.
    folder_ = "C:\\Program Files\\IP-QLX";
    host_folder_ = plat::host_path(folder_);
    fs::create_directories(host_folder_);
    std::ofstream(host_folder_ + "/IP-QLX.isu") << "IP-Quillon install log 1\r\n";
    set(APP_PATHS_KEY, "Path", folder_);
    utility_ = plat::host_path(plat::windows_folder()) + "/uninst.exe";
    noted_ = machine_.scratch() + "/utility-argument";
    // printf with '%s' adds no newline and leaves backslashes alone, so the noted file equals the
    // argument exactly. The temporary stream closes at the end of the statement, which matters
    // because Linux refuses to execute a file that is still open for writing.
    std::ofstream(utility_) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted_ << "'\n";
    ::chmod(utility_.c_str(), 0755);
  }
  void add_printer(const char* name, const char* port) {
    plat::printer_info_2 info{const_cast<char*>(name), const_cast<char*>(port)};
    ASSERT_TRUE(plat::add_printer(nullptr, 2, &info)) << name;
  }
  void set(key_path key, const char* name, const std::string& value) {
    // The length includes the terminating null, so "1" is passed with size 2. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_EQ(kiv_set_registry_string(key, name, value.c_str(), static_cast<int>(value.size() + 1)), 0);
  }
  void set_machine(const char* name, const char* value) {
    const char* key[] = {"SYSTEM", "Stand-in Machine", nullptr};
    set(key, name, value);
  }
  // True when exactly one monitor is listed, the one from install(). A failed enumeration counts
  // as not registered.
  bool monitor_registered() {
    BYTE buffer[4096];
    DWORD needed = 0, count = 0;
    return plat::enum_monitors(nullptr, 1, buffer, sizeof buffer, &needed, &count) && count == 1;
  }
  // Judged by whether the printer can be opened by name; the handle is closed again at once.
  bool printer_exists(const char* name) {
    plat::spool_handle handle = 0;
    if (!plat::open_printer(name, &handle, nullptr)) return false;
    plat::close_printer(handle);
    return true;
  }
  void windows95_answer(int answer, bool goes_on);

  // The argument the utility was started with ("" when it was not started).
  std::string utility_argument(int timeout_ms = 5000) {
    // run_uninstall does not wait for the utility it spawns, so the file may appear after it has
    // returned. Tests that expect no start pass a short timeout such as 300, since they always
    // wait it out in full.
    if (!plat::testing::wait_for_file(noted_, timeout_ms)) return "";
    return plat::testing::read_whole_file(noted_);
  }

  plat::testing::temp_machine machine_;
  plat::testing::scripted_message_boxes boxes_;
  std::string list_, folder_, host_folder_, utility_, noted_;
};

// The log's path stands in quotes inside the argument because "Program Files" contains a space.
TEST_F(UninstallTest, WithoutWindowsPrintersTheMonitorGoesAndTheUtilityStarts) {
  install("2");
  run_uninstall();
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_FALSE(monitor_registered());
  EXPECT_EQ(utility_argument(), "-f\"" + folder_ + "\\IP-QLX.isu\"");
}

// The scan stops after the first list line with a match. Lab-2's line brings Copier and Office
// into the report, and Hall on Lab-3 is never reached.
TEST_F(UninstallTest, WindowsNtListsThePrintersOfTheFirstConnectedLineAndStops) {
  install("2");
  add_printer("Office", "Lab-2");
  add_printer("Copier", "Lab-2");
  add_printer("Hall", "Lab-3");
  run_uninstall();
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text,
            "The following printers are connected to windows:\n\nCopier\nOffice\n\n"
            "Please remove them before uninstalling the program.");
  EXPECT_EQ(boxes_.shown()[0].style & plat::MB_ICONSTOP, plat::MB_ICONSTOP);
  // The report comes before any removal, so the monitor has to be untouched.
  EXPECT_TRUE(monitor_registered());
  EXPECT_EQ(utility_argument(300), "");
}

TEST_F(UninstallTest, APortThatIsPartOfALongerNameCounts) {
  install("2");
  add_printer("Front desk", "Lab-1");
  run_uninstall();
  // One box only: the function returns at Lab-10's line and does not get to Lab-1's own line
  // further down.
  ASSERT_EQ(boxes_.shown().size(), 1u) << "Lab-1 occurs in the line of Lab-10";
  EXPECT_NE(boxes_.shown()[0].text.find("Front desk"), std::string::npos);
}

// Windows 95 asks for each printer: OK deletes it and the uninstall goes on,
// Cancel ends it before the monitor is touched.
void UninstallTest::windows95_answer(int answer, bool goes_on) {
  install("1");
  add_printer("Office", "Lab-2");
  // Queued before the run, because the question is asked and answered inside run_uninstall.
  boxes_.answer(answer);
  run_uninstall();
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text,
            "Office is connected to windows.\n\nDo you want to delete this windows printer?\n"
            "If you do not, the uninstall will be aborted!");
  EXPECT_EQ(boxes_.shown()[0].style, plat::MB_OKCANCEL);
  // Printer and monitor share one fate: both are gone after OK and both remain after Cancel. The
  // utility is the reverse and starts only after OK.
  EXPECT_EQ(printer_exists("Office"), !goes_on);
  EXPECT_EQ(monitor_registered(), !goes_on);
  EXPECT_EQ(utility_argument(goes_on ? 5000 : 300).empty(), !goes_on);
}

TEST_F(UninstallTest, Windows95DeletesThePrinterOnOk) { windows95_answer(plat::IDOK, true); }
TEST_F(UninstallTest, Windows95StopsOnCancel) { windows95_answer(plat::IDCANCEL, false); }

// Ports are matched against the list file's lines. Without the file there is nothing to match, so
// Office on Lab-2 raises no question and the uninstall runs through.
TEST_F(UninstallTest, NoListFileNoQuestions) {
  install("1");
  add_printer("Office", "Lab-2");
  fs::remove(list_);
  run_uninstall();
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_FALSE(monitor_registered());
  EXPECT_FALSE(utility_argument().empty());
}

TEST_F(UninstallTest, MissingLogOrUtilityIsReported) {
  install("2");
  fs::remove(host_folder_ + "/IP-QLX.isu");
  run_uninstall();
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text,
            "The log file created when IP-QLX was installed cannot be found.  The software cannot be "
            "automatically deleted.");
  EXPECT_FALSE(monitor_registered()) << "the monitor is removed before the log is looked for";

  // The second run finds the monitor already removed. It goes on regardless, because run_uninstall
  // does not look at the result of delete_monitor.
  std::ofstream(host_folder_ + "/IP-QLX.isu") << "log\r\n";
  fs::remove(utility_);
  run_uninstall();
  // boxes_ keeps the first run's box, so the new one is at index 1. It appears only when both
  // places tried for the utility fail to start.
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[1].text,
            "Unable to spawn the Windows uninstall utility.  IP-QLX has not been completely removed.");
}

TEST_F(UninstallTest, WithoutThePathValueTheWorkingDirectoryIsSearched) {
  install("2");
  // With "Path" deleted, install_folder() falls back to the working directory, which is moved to
  // the install folder below.
  const plat::reg_key key = create_key(APP_PATHS_KEY);
  plat::reg_delete_value(key, "Path");
  plat::reg_close_key(key);
  const std::string before = fs::current_path();
  fs::current_path(host_folder_);
  // Now two logs match "*.isu". Byte order puts 'A' before 'I', so ANOTHER.ISU is chosen over
  // IP-QLX.isu.
  std::ofstream(host_folder_ + "/ANOTHER.ISU") << "log\r\n";
  run_uninstall();
  // The working directory belongs to the process, so it is put back for the tests that follow.
  fs::current_path(before);
  EXPECT_EQ(utility_argument(), "-f\"" + folder_ + "\\ANOTHER.ISU\"") << "the first log in name order, any case";
}

}  // namespace
