/*
 * Runs the application object in its modes and checks the dialogs, message boxes, list file and
 * exit code that follow. The fixture points the list folder setting at a scratch folder and
 * replaces the network search by a function that reports one printer, so the list contents are
 * known beforehand. InitInstance blocks while a dialog is open, so a test sets up its dialog
 * handlers before the call; they look at the state and close the dialog to let the call go on.
 */
#include "config_app/korrin_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/settings_store.h"
#include "config_app/printer_list_merge.h"
#include "config_app/printers_dlg.h"
#include "dialogs/application.h"
#include "dialogs/testing/test_support.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

using namespace dlg::testing;

// Blanks are skipped in front only, so "-install " with one behind it is no keyword and gives the
// settings mode.
TEST(KorrinCommandLine, KeywordsInAnyLetterCase) {
  struct row {
    const char* line;
    korrin_mode mode;
  };
  const row rows[] = {
      {"-Uninstall", korrin_mode::uninstall},   {"-UNINSTALL", korrin_mode::uninstall},
      {"  -uninstall", korrin_mode::uninstall}, {"-install", korrin_mode::install},
      {"-INSTALL", korrin_mode::install},       {"-First", korrin_mode::first_run},
      {"", korrin_mode::settings},              {"-install x", korrin_mode::settings},
      {"-install ", korrin_mode::settings},     {"install", korrin_mode::settings},
      {"-firstrun", korrin_mode::settings},
  };
  for (const row& r : rows) EXPECT_EQ(mode_of(r.line), r.mode) << "\"" << r.line << "\"";
}

const char* const SETUP_TITLE = "IP-Quillon Setup   Version 2.60";

// One run of the application object in a machine of its own, the network
// search answered by one printer.
class KorrinRun : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    dlg::set_application_title("Korrin");
    // korrin is shared by the whole program, so what an earlier test left in it has to go first.
    reset_korrin_state();
    const std::string folder = machine_.scratch();
    ASSERT_EQ(kiv_set_registry_string(QLX_KEY, "Configuration File Directory", folder.c_str(),
                                      static_cast<int>(folder.size() + 1)),
              0);
    // Counts its calls, fills the first record and returns 1 as the number found. The description
    // begins with the port number and a colon, which the list file leaves out: "10001:Print
    // Server" is written as "Print Server".
    set_printer_search([this](int, int, int, printer_record* printers, int) {
      ++searches_;
      printer_record found{};
      found.family = AF_INET;
      found.address = ::inet_addr("10.0.0.7");
      found.port = htons(10001);
      std::snprintf(found.name, sizeof found.name, "Front");
      std::snprintf(found.description, sizeof found.description, "10001:Print Server");
      printers[0] = found;
      return 1;
    });
  }
  // The search function holds this, so it must not outlive the fixture.
  void TearDown() override { set_printer_search(nullptr); }

  // Runs the application object; true when it showed a dialog (which is
  // then closed).
  static bool opens_a_window(CConfigApp& app) {
    bool opened = false;
    // The timer fires as soon as an event loop runs: inside a dialog if one opens, else in
    // processEvents() below. There it finds no modal widget and opened stays false.
    QTimer::singleShot(0, [&] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        opened = true;
        dialog->close();
      }
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    // Has to come before the return, as a timer still waiting would write to a local variable that
    // is gone.
    QApplication::processEvents();
    return opened;
  }

  std::string list_path() const { return machine_.scratch() + "/qlxconf.ini"; }
  std::string list_file() const { return plat::testing::read_whole_file(list_path()); }
  bool list_exists() const { return std::filesystem::exists(list_path()); }

  plat::testing::temp_machine machine_;
  plat::testing::scripted_message_boxes boxes_;
  int searches_ = 0;
};

TEST_F(KorrinRun, InstallWritesTheListWithoutAWindow) {
  CConfigApp app("-INSTALL");
  EXPECT_FALSE(opens_a_window(app));
  EXPECT_EQ(searches_, 1);
  EXPECT_EQ(list_file(), "1.0\r\nFront $10.0.0.7 $10001 $Print Server $S##\r\n");
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(KorrinRun, InstallThatCannotWriteTheListTellsWhyAndEndsWithAFailure) {
  plat::testing::small_filesystem disk(machine_.scratch() + "/disk", 64 * 1024);
  // Without the small disk there is nothing to fill, so the test is skipped and not failed.
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  const std::string folder = disk.folder();
  ASSERT_EQ(kiv_set_registry_string(QLX_KEY, "Configuration File Directory", folder.c_str(),
                                    static_cast<int>(folder.size() + 1)),
            0);
  disk.fill();
  CConfigApp app("-install");
  EXPECT_FALSE(opens_a_window(app));
  EXPECT_EQ(app.ExitInstance(), 1);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  // 1c is 28 in hexadecimal, the Linux number of ENOSPC.
  EXPECT_EQ(boxes_.shown()[0].text, "failed to write file: " + folder + "\\qlxconf.ini\nNo space left on device (error 1c)");
  EXPECT_FALSE(std::filesystem::exists(folder + "/qlxconf.ini"));

  CConfigApp written("-install");
  // The folder is changed after the object is made; this works because the list is written, and
  // its folder looked up, during InitInstance.
  ASSERT_EQ(kiv_set_registry_string(QLX_KEY, "Configuration File Directory", machine_.scratch().c_str(),
                                    static_cast<int>(machine_.scratch().size() + 1)),
            0);
  EXPECT_FALSE(opens_a_window(written));
  EXPECT_EQ(written.ExitInstance(), 0);
}

TEST_F(KorrinRun, OtherCommandLinesOpenTheSetupDialogAndWriteNoList) {
  for (const char* line : {"", "-install x", "-setup"}) {
    CConfigApp app(line);
    bool setup_opened = false;
    when_dialog_opens(SETUP_TITLE, [&](QDialog& setup) {
      setup_opened = true;
      press(setup, "Cancel");
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(setup_opened) << line;
    EXPECT_FALSE(list_exists()) << line;
  }
  // Counts over the three command lines, as one fixture serves the whole test.
  EXPECT_EQ(searches_, 0);
}

TEST_F(KorrinRun, FirstWritesTheListThenForcesThePrintersDialog) {
  CConfigApp app("-first");
  std::string list_when_setup_opened;
  int first_run_in_setup = 0;
  bool printers_opened = false;
  when_dialog_opens(SETUP_TITLE, [&](QDialog& setup) {
    // Read while Setup is open, which shows that the list was written before the dialog came up.
    list_when_setup_opened = list_file();
    first_run_in_setup = korrin.first_run;
    // Registered before Cancel is pressed, as the Printers dialog is due within the same
    // InitInstance call.
    when_dialog_opens("Printers ...", [&](QDialog& printers) {
      printers_opened = true;
      press(printers, "O&K");
    });
    press(setup, "Cancel");
  });
  EXPECT_EQ(app.InitInstance(), FALSE);
  EXPECT_EQ(list_when_setup_opened, "1.0\r\nFront $10.0.0.7 $10001 $Print Server $S##\r\n");
  EXPECT_EQ(first_run_in_setup, 1);
  EXPECT_TRUE(printers_opened);
  EXPECT_EQ(korrin.first_run, 0) << "the Printers dialog's OK confirmed the list";
  // The Printers dialog's OK wrote the list back as it showed it.
  EXPECT_EQ(list_file(), "1.0\r\nFront $10.0.0.7 $10001 $Print Server $S## \r\n");
}

TEST_F(KorrinRun, UninstallStartsAtOnceWithoutAQuestion) {
  plat::monitor_info_2 monitor{const_cast<char*>("IP-QLX"), const_cast<char*>("Windows NT x86"),
                               const_cast<char*>("libbrevik.so")};
  // The library is put in place before the monitor that names it is added, so that there is a
  // monitor for the run to remove.
  std::filesystem::copy_file(plat::testing::lib_dir() + "/libbrevik.so", plat::host_path(plat::system_folder()) + "/libbrevik.so");
  ASSERT_TRUE(plat::add_monitor(nullptr, 2, &monitor));
  const std::string folder = machine_.scratch();  // no install log in it
  ASSERT_EQ(kiv_set_registry_string(APP_PATHS_KEY, "Path", folder.c_str(), static_cast<int>(folder.size() + 1)), 0);
  CConfigApp app("-Uninstall");
  EXPECT_FALSE(opens_a_window(app));
  BYTE buffer[1024];
  DWORD needed = 0, count = 0;
  ASSERT_TRUE(plat::enum_monitors(nullptr, 1, buffer, sizeof buffer, &needed, &count));
  EXPECT_EQ(count, 0u) << "the monitor is removed";
  // The only box: the install folder holds no log.
  ASSERT_EQ(boxes_.shown().size(), 1u);
  // rfind with position 0 tests for the beginning of the text; the rest of the message is left
  // open.
  EXPECT_EQ(boxes_.shown()[0].text.rfind("The log file created when IP-QLX was installed cannot be found.", 0), 0u);
  EXPECT_EQ(searches_, 0);
}

}  // namespace
