/*
 * Runs the Setup dialog modally on a temporary machine and checks what it shows, what it stores
 * and which message boxes come up. The dialog tests hand run_modal a script that types, clicks and
 * finally ends the dialog; the outcome is then read back from the settings, the list file and the
 * recorded boxes. The korrin state, the application title and saved_naming_mode belong to the
 * process and outlive a single dialog, so the fixture sets up the first two again before each
 * test.
 */
#include "config_app/setup_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/stored_setting.h"
#include "config_app/korrin_icon.h"
#include "config_app/korrin_templates.h"
#include "config_app/printers_dlg.h"
#include "dialogs/application.h"
#include "dialogs/testing/about_box.h"
#include "dialogs/testing/test_support.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace dlg::testing;

class SetupDialogTest : public ::testing::Test {
 protected:
  // gtest calls this once the members are built, so machine_.scratch() is already valid when the
  // list file's folder is stored.
  void SetUp() override {
    application();
    // Without a title set here, box captions would carry the test program's file name instead of
    // the "Korrin" that the tests compare with.
    dlg::set_application_title("Korrin");
    // Two tests set korrin.first_run to 1; the reset keeps that from reaching the tests after
    // them.
    reset_korrin_state();
    set("Configuration File Directory", machine_.scratch());
  }
  void set(const char* name, const std::string& value) { store_setting(QLX_KEY, name, value); }
  std::string stored(const char* name) { return stored_setting(QLX_KEY, name); }
  std::string list_file() { return plat::testing::read_whole_file(machine_.scratch() + "/qlxconf.ini"); }

  plat::testing::temp_machine machine_;
  plat::testing::scripted_message_boxes boxes_;
};

// A stored value outside its range gives way to the default: 40 hops is above 15 and shows 2, port
// 1023 is below 1024 and shows 10000, mode 9 is none of 0 to 3 and shows 1. Accepted text is shown
// as it was stored, so "07" keeps its zero.
TEST_F(SetupDialogTest, ShowsTheStoredSettingsOrTheDefaults) {
  struct row {
    const char* hops;  // null: no value
    const char* port;
    const char* mode;
    const char* shown_hops;
    const char* shown_port;
    int shown_mode;
  };
  const row rows[] = {
      {nullptr, nullptr, nullptr, "2", "10000", 1},
      {"07", "10005", "3", "07", "10005", 3},
      {"40", "1023", "9", "2", "10000", 1},
      {"15", "65535", "0", "15", "65535", 0},
      {"007", "10000x", "2", "007", "10000x", 2},  // longer than the fields take: shown whole
  };
  for (const row& r : rows) {
    // Each row gets a machine of its own, so a null column means that the value is absent and not
    // left over from the row before.
    plat::testing::temp_machine machine;
    if (r.hops != nullptr) set("Max Hops", r.hops);
    if (r.port != nullptr) set("Port Base", r.port);
    if (r.mode != nullptr) set("Naming Mode", r.mode);
    CConfigSetupDlg dialog;
    std::string hops, port;
    int mode = -1;
    // The fields are read inside the script because DoModal drops the items and the window before
    // it returns; afterwards GetDlgItemText would give an empty string.
    run_modal(dialog, [&] {
      hops = dialog.GetDlgItemText(IDC_MAX_HOPS);
      port = dialog.GetDlgItemText(IDC_PORT_BASE);
      // The position in this array is the stored mode number, so the order counts: serial 0,
      // address 1, DNS 2, unit 3.
      const int ids[] = {IDC_NAMING_SERIAL, IDC_NAMING_ADDRESS, IDC_NAMING_DNS, IDC_NAMING_UNIT};
      for (int i = 0; i < 4; ++i) {
        if (dialog.IsDlgButtonChecked(ids[i])) mode = i;
      }
      click(dialog, dlg::IDCANCEL);
    });
    EXPECT_EQ(hops, r.shown_hops) << (r.hops ? r.hops : "none");
    EXPECT_EQ(port, r.shown_port) << (r.port ? r.port : "none");
    EXPECT_EQ(mode, r.shown_mode) << (r.mode ? r.mode : "none");
    // No two neighbouring rows expect the same mode (1, 3, 1, 0, 2), so a value left from the
    // previous dialog would show up here. Cancel does not undo the change.
    EXPECT_EQ(saved_naming_mode, r.shown_mode);
  }
}

// The rows sit on the limits: 0 and 15 hops and ports 1024 and 65535 pass, while 16, 1023 and
// 65536 are refused. With both fields wrong ("16" and "1023") only the hops message appears, since
// that field is checked first.
TEST_F(SetupDialogTest, OkChecksTheFieldsBeforeStoringThem) {
  struct row {
    const char* hops;
    const char* port;
    const char* message;  // null: stored and closed
  };
  const row rows[] = {
      {"0", "1024", nullptr},
      {"15", "65535", nullptr},
      {"07", "10000", nullptr},
      {"16", "10000", "Enter a value betwee 0 and 15."},
      {"", "10000", "Enter a value betwee 0 and 15."},
      {"1x", "10000", "Enter a value betwee 0 and 15."},
      {"16", "1023", "Enter a value betwee 0 and 15."},
      {"7", "1023", "Enter an IP port number between 1024 and 65535."},
      {"7", "65536", "Enter an IP port number between 1024 and 65535."},
  };
  for (const row& r : rows) {
    // A recorder per row makes shown() count this row's boxes alone. The settings go back to "3"
    // and "20000" as well, so a refused row can be told from one that stored something.
    plat::testing::scripted_message_boxes boxes;
    set("Max Hops", "3");
    set("Port Base", "20000");
    CConfigSetupDlg dialog;
    const int result = run_modal(dialog, [&] {
      type_into(dialog, IDC_MAX_HOPS, r.hops);
      type_into(dialog, IDC_PORT_BASE, r.port);
      click(dialog, dlg::IDOK);
      // A box means that OnOK did not end the dialog, and run_modal would keep waiting. Cancel
      // ends it, so IDCANCEL as the result marks a refused row.
      if (!boxes.shown().empty()) click(dialog, dlg::IDCANCEL);  // the dialog stayed open
    });
    if (r.message == nullptr) {
      EXPECT_EQ(result, dlg::IDOK) << r.hops << "/" << r.port;
      EXPECT_TRUE(boxes.shown().empty()) << r.hops << "/" << r.port;
      EXPECT_EQ(stored("Max Hops"), r.hops) << "stored as typed";
      EXPECT_EQ(stored("Port Base"), r.port);
    } else {
      EXPECT_EQ(result, dlg::IDCANCEL) << r.hops << "/" << r.port;
      ASSERT_EQ(boxes.shown().size(), 1u) << r.hops << "/" << r.port;
      EXPECT_EQ(boxes.shown()[0].text, r.message);
      EXPECT_EQ(boxes.shown()[0].caption, "Korrin");
      EXPECT_EQ(stored("Max Hops"), "3") << "nothing stored";
    }
  }
}

// "007" has the value 7, which is within range, but its three characters exceed the field's two.
// The refusal is therefore about length and not about value.
TEST_F(SetupDialogTest, AStoredTextLongerThanItsFieldIsRefusedAtOk) {
  set("Max Hops", "007");
  CConfigSetupDlg dialog;
  const int result = run_modal(dialog, [&] {
    click(dialog, dlg::IDOK);
    if (!boxes_.shown().empty()) click(dialog, dlg::IDCANCEL);
  });
  EXPECT_EQ(result, dlg::IDCANCEL);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Please enter no more than 2 characters.");
  EXPECT_EQ(stored("Max Hops"), "007") << "nothing stored, nothing cut";
}

TEST_F(SetupDialogTest, ANewNamingModeEmptiesTheListAndAsksForAReboot) {
  const std::string list = "1.0\r\nLab $1.2.3.4 $1 $d $S## \r\n";
  std::ofstream(machine_.scratch() + "/qlxconf.ini", std::ios::binary) << list;
  set("Naming Mode", "1");
  {
    // The first dialog confirms mode 1 unchanged and is destroyed at the end of this block. The
    // second one then starts from the stored "1", so its click on the unit button is a real change
    // to 3.
    CConfigSetupDlg dialog;
    run_modal(dialog, [&] { click(dialog, dlg::IDOK); });
  }
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(list_file(), list) << "the same mode leaves the list alone";
  EXPECT_EQ(stored("Naming Mode"), "1");

  CConfigSetupDlg dialog;
  run_modal(dialog, [&] {
    click(dialog, IDC_NAMING_UNIT);
    click(dialog, dlg::IDOK);
  });
  EXPECT_EQ(stored("Naming Mode"), "3");
  // Only the version line survives; the printer line for Lab is gone.
  EXPECT_EQ(list_file(), "1.0\r\n");
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Please reboot your computer, for the Quillon changes to take effect.");
}

// Once the Printers dialog is up, presses its button with `text` (its OK is
// "O&K", its Cancel "Ca&ncel"), then does `next`.
void in_printers_dialog(const QString& text, std::function<void()> next = {}) {
  // Call this before the click that opens the Printers dialog: that click does not return until
  // the nested dialog has closed, so a handler registered after it would come too late.
  when_dialog_opens("Printers ...", [text, next](QDialog& printers) {
    // Queued, not called, so that it waits for an event loop to get control again and does not run
    // ahead of the press below.
    if (next) QTimer::singleShot(0, next);
    press(printers, text);
  });
}

// The confirmed list counts even though the hops check then refuses the same OK: first_run has
// dropped to 0, so the second OK goes straight to the check and stores "4".
TEST_F(SetupDialogTest, FirstRunOkConfirmsThePrinterListFirst) {
  korrin.first_run = 1;
  CConfigSetupDlg dialog;
  const int result = run_modal(dialog, [&] {
    type_into(dialog, IDC_MAX_HOPS, "16");
    in_printers_dialog("O&K");
    click(dialog, dlg::IDOK);  // the Printers dialog, then the check: 16 is refused
    type_into(dialog, IDC_MAX_HOPS, "4");
    click(dialog, dlg::IDOK);  // no Printers dialog this time
  });
  EXPECT_EQ(result, dlg::IDOK);
  EXPECT_EQ(korrin.first_run, 0);
  EXPECT_EQ(list_file(), "1.0\r\n") << "the Printers dialog's OK wrote the list";
  ASSERT_EQ(boxes_.shown().size(), 2u);
  EXPECT_EQ(boxes_.shown()[0].text, "For changes to take affect, restart Windows.");
  EXPECT_EQ(boxes_.shown()[1].text, "Enter a value betwee 0 and 15.");
  EXPECT_EQ(stored("Max Hops"), "4");
}

TEST_F(SetupDialogTest, FirstRunCancelAlsoNeedsTheListConfirmed) {
  korrin.first_run = 1;
  set("Max Hops", "3");
  CConfigSetupDlg dialog;
  const int result = run_modal(dialog, [&] {
    type_into(dialog, IDC_MAX_HOPS, "9");
    // Cancel in the Printers dialog is refused while the first run lasts.
    in_printers_dialog("Ca&ncel", [] { in_printers_dialog("O&K"); });
    click(dialog, dlg::IDCANCEL);
  });
  EXPECT_EQ(result, dlg::IDCANCEL);
  EXPECT_EQ(korrin.first_run, 0);
  // At least one, because the Printers dialog's OK can add its own box about restarting, as in the
  // test above. Only the first box, the refusal, matters here.
  ASSERT_GE(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "You Must Hit OK to accept the printer setup!");
  EXPECT_EQ(stored("Max Hops"), "3") << "Cancel stores nothing";
}

// The same picture, pixel for pixel, at the icon's size.
bool same_icon(const QIcon& a, const QIcon& b) {
  // Two null icons would give equal empty images, so a null first icon has to fail by itself.
  return !a.isNull() && a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
}

TEST_F(SetupDialogTest, TheContextMenuOpensTheAboutBoxWithTheProgramIcon) {
  CConfigSetupDlg dialog;
  std::vector<std::string> tips;
  bool window_icon = false;
  about_box_view about;
  run_modal(dialog, [&] {
    for (const int id : {dlg::IDOK, dlg::IDCANCEL, dlg::ID_HELP, IDC_PRINTERS}) {
      tips.push_back(dialog.control(id)->toolTip().toStdString());
    }
    // Compared before the next line sets the application icon: Qt reports that icon for a window
    // that has none of its own, and the check would then pass without the dialog having set
    // anything.
    window_icon = same_icon(dialog.window()->windowIcon(), korrin_icon());
    QApplication::setWindowIcon(korrin_icon());  // as the program sets it
    about = open_about_box(dialog);
    click(dialog, dlg::IDCANCEL);
  });
  // The icon belongs to the whole application, so it is taken back for the tests that follow.
  QApplication::setWindowIcon(QIcon());
  EXPECT_EQ(tips, (std::vector<std::string>{"Save changes", "Exit w/out saving changes", "Display help",
                                            "Modify printer list"}));
  EXPECT_TRUE(window_icon);
  EXPECT_EQ(about.menu.value(about.menu.size() - 1), QStringLiteral("&About IP-QLX..."));
  EXPECT_EQ(about.caption, "About IP-Quillon");
  EXPECT_EQ(about.text, "IP-Quillon Version 2.40");
  EXPECT_TRUE(same_icon(QIcon(about.icon), korrin_icon()));
}

// -1 stands for every refused text. The text "-1" is refused as well, because a sign is not a
// digit, and a leading zero does not switch to octal.
TEST_F(SetupDialogTest, ParseDecimalField) {
  const std::pair<const char*, int> rows[] = {{"0", 0}, {"07", 7}, {"15", 15}, {"", -1}, {"-1", -1}, {" 1", -1},
                                              {"1x", -1}, {"65535", 65535}};
  for (const auto& [text, value] : rows) EXPECT_EQ(parse_decimal_field(text), value) << text;
}

}  // namespace
