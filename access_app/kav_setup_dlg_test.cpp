/*
 * Checks the parsing of the stored settings first, then drives the Setup dialog through whole
 * modal runs. Each run hands run_modal a callback that reads or clicks the controls while the
 * dialog is open and has to close it before returning. Results are copied into locals and checked
 * after the run, and what OK wrote is read back from the settings store.
 */
#include "access_app/kav_setup_dlg.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <string>

#include "access_app/discover_strings.h"
#include "access_app/discover_templates.h"
#include "access_app/kav_settings.h"
#include "common/testing/stored_setting.h"
#include "dialogs/application.h"
#include "dialogs/dialog_item.h"
#include "dialogs/testing/about_box.h"
#include "dialogs/testing/test_support.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace dlg::testing;

// A null value stores nothing.
void set(const char* name, const char* value) {
  // Skipping the write is how a row of a table stands for a setting that is missing, as opposed to
  // one that is empty.
  if (value != nullptr) store_setting(KAV_KEY, name, value);
}

std::string stored(const char* name) { return stored_setting(KAV_KEY, name); }

TEST(ParseHops, OnlyDigitsMakeANumber) {
  // "16" parses although the dialog refuses it, because the range 0 to 15 is the dialog's rule and
  // not the parser's. The last text has ten digits, one more than the parser accepts.
  const std::pair<const char*, int> rows[] = {{"007", 7}, {"0", 0},  {"15", 15}, {"16", 16},  {"-1", -1},
                                              {"", -1},   {"1 ", -1}, {" 1", -1}, {"+1", -1}, {"x", -1},
                                              {"1x", -1}, {"9999999999", -1}};
  for (const auto& [text, value] : rows) EXPECT_EQ(parse_hops(text), value) << "\"" << text << "\"";
}

TEST(SearchSettings, OnlyNoSwitchesASearchOff) {
  struct row {
    const char* value;  // null: missing
    bool on;
  };
  // The comparison covers the whole text, so "N" and "No " with its trailing space leave the
  // search on, as an empty value does.
  const row rows[] = {{nullptr, true}, {"NO", false}, {"no", false}, {"No", false}, {"N", true},
                      {"0", true},     {"false", true}, {"No ", true}, {"", true},   {"Yes", true}};
  for (const row& r : rows) {
    // A new machine for each row keeps a value stored by one row from reaching the next.
    plat::testing::temp_machine machine;
    set("Enable IP Search", r.value);
    EXPECT_EQ(search_enabled("Enable IP Search", 200), r.on) << (r.value ? r.value : "missing");
  }
}

TEST(SearchSettings, HopLimitIsTheDecimalPrefix) {
  // A missing value gives the default 2 but an empty one gives 0, since the empty text is read
  // successfully and holds no number.
  const std::pair<const char*, int> rows[] = {{nullptr, 2}, {"letters", 0}, {" 5", 5}, {"7x", 7}, {"-3", -3}, {"", 0}};
  for (const auto& [value, hops] : rows) {
    plat::testing::temp_machine machine;
    set("Discovery Max Hops", value);
    EXPECT_EQ(search_hop_limit(200), hops) << (value ? value : "missing");
  }
}

class KavSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialogs are Qt windows, so the application has to exist before a test builds one.
    application();
    dlg::set_application_title(DISCOVER_TITLE);
  }
  plat::testing::temp_machine machine_;
};

TEST_F(KavSetupTest, ShowsTheStoredSettingsOrTheDefaults) {
  struct row {
    const char* hops;
    const char* ip;
    const char* ipx;
    const char* shown_hops;
    int ip_checked;
    int ipx_checked;
  };
  // The rows mix the two rules for bad values: a hop text that does not parse or exceeds 15 falls
  // back to "2", while a search value other than "No" counts as on. So "letters" shows 2 and "N"
  // shows a checked box.
  const row rows[] = {
      {nullptr, nullptr, nullptr, "2", 1, 1}, {"007", "Yes", "NO", "007", 1, 0}, {"letters", "no", "N", "2", 0, 1},
      {"16", "0", "No", "2", 1, 0},           {"15", "NO", "no", "15", 0, 0},
  };
  for (const row& r : rows) {
    plat::testing::temp_machine machine;
    set("Discovery Max Hops", r.hops);
    set("Enable IP Search", r.ip);
    set("Enable IPX Search", r.ipx);
    CSetupDlg dialog;
    std::string hops;
    // -1 is neither state of a check box, so the comparisons fail if the callback never runs.
    int ip = -1, ipx = -1;
    bool hops_enabled = false;
    run_modal(dialog, [&] {
      hops = dialog.GetDlgItemText(IDC_HOPS);
      ip = dialog.IsDlgButtonChecked(IDC_IP_SEARCH);
      ipx = dialog.IsDlgButtonChecked(IDC_IPX_SEARCH);
      hops_enabled = dialog.GetDlgItem(IDC_HOPS)->IsWindowEnabled();
      click(dialog, dlg::IDCANCEL);
    });
    const std::string name = r.hops ? r.hops : "missing";
    EXPECT_EQ(hops, r.shown_hops) << name;
    EXPECT_EQ(ip, r.ip_checked) << name;
    EXPECT_EQ(ipx, r.ipx_checked) << name;
    // The hop field has to follow the IP box from the moment the dialog opens, before anything is
    // clicked.
    EXPECT_EQ(hops_enabled, r.ip_checked == 1) << name;
  }
}

TEST_F(KavSetupTest, TheIpBoxEnablesTheHops) {
  CSetupDlg dialog;
  // Both start with the opposite of the expected result, so a callback that does not run fails the
  // test. With nothing stored the IP box opens checked, and the first click turns it off.
  bool after_off = true, after_on = false;
  run_modal(dialog, [&] {
    click(dialog, IDC_IP_SEARCH);
    after_off = dialog.GetDlgItem(IDC_HOPS)->IsWindowEnabled();
    click(dialog, IDC_IP_SEARCH);
    after_on = dialog.GetDlgItem(IDC_HOPS)->IsWindowEnabled();
    click(dialog, dlg::IDCANCEL);
  });
  EXPECT_FALSE(after_off);
  EXPECT_TRUE(after_on);
}

TEST_F(KavSetupTest, OkChecksTheHopsWhileIpSearchIsOn) {
  struct row {
    const char* hops;
    bool ip_on;
    const char* stored_hops;  // null: refused with message 102
  };
  // The same bad texts appear with the search on and off: "16" is refused in the first case and
  // stored as "2" in the second. "007" shows that the number is stored and not the typed text.
  const row rows[] = {
      {"007", true, "7"}, {"0", true, "0"},     {"15", true, "15"},  {"16", true, nullptr}, {"-1", true, nullptr},
      {"", true, nullptr}, {"1 ", true, nullptr}, {"16", false, "2"}, {"", false, "2"},     {"-1", false, "2"},
  };
  for (const row& r : rows) {
    plat::testing::temp_machine machine;
    plat::testing::scripted_message_boxes boxes;
    set("Discovery Max Hops", "3");
    CSetupDlg dialog;
    bool focus_on_hops = false;
    const int result = run_modal(dialog, [&] {
      type_into(dialog, IDC_HOPS, r.hops);
      // Neither search setting is stored, so both boxes open checked and one click clears each.
      // That is why an accepted row expects "No" for the IPX search.
      if (!r.ip_on) click(dialog, IDC_IP_SEARCH);
      click(dialog, IDC_IPX_SEARCH);
      click(dialog, dlg::IDOK);
      // A refused OK leaves the dialog open. The focus has to be read now, and Cancel is then
      // needed to end the modal run.
      if (!boxes.shown().empty()) {
        focus_on_hops = dialog.window()->focusWidget() == dialog.control(IDC_HOPS);
        click(dialog, dlg::IDCANCEL);
      }
    });
    const std::string name = std::string("\"") + r.hops + "\" ip " + (r.ip_on ? "on" : "off");
    if (r.stored_hops != nullptr) {
      EXPECT_EQ(result, dlg::IDOK) << name;
      EXPECT_TRUE(boxes.shown().empty()) << name;
      EXPECT_EQ(stored("Discovery Max Hops"), r.stored_hops) << name;
      EXPECT_EQ(stored("Enable IP Search"), r.ip_on ? "Yes" : "No") << name;
      EXPECT_EQ(stored("Enable IPX Search"), "No") << name;
    } else {
      EXPECT_EQ(result, dlg::IDCANCEL) << name;
      ASSERT_EQ(boxes.shown().size(), 1u) << name;
      EXPECT_EQ(boxes.shown()[0].text, "Invalid number of hops. Specify a hop value between 0 and 15.") << name;
      EXPECT_EQ(boxes.shown()[0].caption, "discover") << name;
      EXPECT_TRUE(focus_on_hops) << name;
      // The 3 stored before the run must survive, and the IP setting must still be missing, which
      // reads back as "(none)". Together they show that the check precedes all writes.
      EXPECT_EQ(stored("Discovery Max Hops"), "3") << name << ": nothing written";
      EXPECT_EQ(stored("Enable IP Search"), "(none)") << name;
    }
  }
}

TEST_F(KavSetupTest, TheContextMenuOpensTheAboutBox) {
  CSetupDlg dialog;
  about_box_view about;
  run_modal(dialog, [&] {
    about = open_about_box(dialog);
    click(dialog, dlg::IDCANCEL);
  });
  // The About entry is expected last in the menu, after whatever entries it already holds.
  EXPECT_EQ(about.menu.value(about.menu.size() - 1), QStringLiteral("&About KAV..."));
  EXPECT_EQ(about.caption, "About Vantor");
  EXPECT_EQ(about.text, "KAV Version 3.7");
}

TEST_F(KavSetupTest, CancelWritesNothing) {
  CSetupDlg dialog;
  run_modal(dialog, [&] {
    // 5 is a valid hop count, so the missing settings below come from Cancel and not from a
    // refused value.
    type_into(dialog, IDC_HOPS, "5");
    click(dialog, dlg::IDCANCEL);
  });
  EXPECT_EQ(stored("Discovery Max Hops"), "(none)");
  EXPECT_EQ(stored("Enable IP Search"), "(none)");
}

}  // namespace
