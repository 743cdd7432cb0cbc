/*
 * Checks the number parsers directly with tables of texts, then the whole exchange through a
 * sample dialog. The parameterized cases run that dialog modally and drive it as a user would: a
 * first OK that may fail, then a correction and a second OK. The remaining tests create the window
 * in SetUp, set control texts or members themselves and call UpdateData in either direction. Both
 * fixtures call application() before a window is made and keep scripted message boxes whose record
 * tells what the exchange showed.
 */
#include "dialogs/data_exchange.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "dialogs/application.h"
#include "dialogs/testing/test_support.h"
#include "platform/testing/scripted_message_boxes.h"

namespace dlg {
namespace {

using namespace dlg::testing;

// The limits of int are tried from both sides: 2147483647 is read, 2147483648 is one too many and
// is refused instead of wrapping round.
TEST(DataExchange, IntegersAreReadAsTheFrameworkReadsThem) {
  struct row {
    const char* text;
    bool ok;
    int value;
  };
  const row rows[] = {
      {"12", true, 12},          {"  -7\t", true, -7},       {"+3", true, 3},
      {"0", true, 0},            {"-2147483648", true, INT_MIN}, {"2147483647", true, INT_MAX},
      {"", false, 0},            {"   ", false, 0},          {"-", false, 0},
      {"1 2", false, 0},         {"12a", false, 0},          {"0x10", false, 0},
      {"2147483648", false, 0},  {"--1", false, 0},          {"1.5", false, 0},
  };
  for (const row& r : rows) {
    // A value that no row expects: if a refused text still wrote to the output, 4242 would be
    // gone.
    int value = 4242;
    EXPECT_EQ(parse_int(r.text, value), r.ok) << '"' << r.text << '"';
    EXPECT_EQ(value, r.ok ? r.value : 4242) << '"' << r.text << '"';
  }
}

// Only the minus sign is refused: " +8 " reads as 8, while "-1" must fail and not wrap round to
// 4294967295.
TEST(DataExchange, PositiveIntegersRefuseASign) {
  struct row {
    const char* text;
    bool ok;
    unsigned value;
  };
  const row rows[] = {
      {"4294967295", true, 4294967295u}, {" +8 ", true, 8}, {"-1", false, 0}, {"4294967296", false, 0}, {"", false, 0},
  };
  for (const row& r : rows) {
    unsigned value = 4242;
    EXPECT_EQ(parse_uint(r.text, value), r.ok) << '"' << r.text << '"';
    EXPECT_EQ(value, r.ok ? r.value : 4242u) << '"' << r.text << '"';
  }
}

// Each row: what the user types, and the one message the first OK gets
// (none: the dialog closes with the values).
struct failure_case {
  const char* name;
  const char* port;
  const char* copies;
  const char* message;
  int focus;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// failure_case; a failing case then prints its inputs instead of raw bytes.
void PrintTo(const failure_case& c, std::ostream* out) {
  *out << "port \"" << c.port << "\", copies \"" << c.copies << '"';
}

// GoogleTest builds a new fixture for each case, so the count of boxes checked below covers that
// one dialog only.
class Validation : public ::testing::TestWithParam<failure_case> {
 protected:
  void SetUp() override { application(); }
  plat::testing::scripted_message_boxes boxes;
};

TEST_P(Validation, AFailedExchangeTellsTheUserAndKeepsTheDialogOpen) {
  const failure_case& c = GetParam();
  sample_dialog dialog;
  // What the open dialog looks like is noted in these locals while the callback runs, and judged
  // after run_modal has returned, when the window can no longer be asked.
  bool open_after_ok = false;
  bool focus_on_control = false;
  QString selected;
  const int result = run_modal(dialog, [&] {
    type_into(dialog, IDC_NAME, c.name);
    type_into(dialog, IDC_PORT, c.port);
    type_into(dialog, IDC_COPIES, c.copies);
    click(dialog, IDOK);
    // A valid first row has closed the dialog by now; typing on would reach for controls that are
    // no longer there.
    if (dialog.window() == nullptr || !dialog.window()->isVisible()) return;
    open_after_ok = true;
    // The window's own focusWidget() is asked, not the application's, so the answer does not
    // depend on the window being the active one.
    QWidget* focus = dialog.window()->focusWidget();
    focus_on_control = focus != nullptr && focus == dialog.control(c.focus);
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) selected = edit->selectedText();
    // The user puts it right.
    type_into(dialog, IDC_NAME, "Annex");
    type_into(dialog, IDC_PORT, "515");
    type_into(dialog, IDC_COPIES, "2");
    click(dialog, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // With no message expected the values were accepted at the first OK, so the checks on focus and
  // correction below do not apply.
  if (c.message == nullptr) {
    EXPECT_FALSE(open_after_ok);
    EXPECT_TRUE(boxes.shown().empty());
    return;
  }
  EXPECT_TRUE(open_after_ok);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, c.message);
  EXPECT_EQ(boxes.shown()[0].caption, application_title());
  EXPECT_EQ(boxes.shown()[0].style, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  EXPECT_TRUE(focus_on_control);
  // The whole text of the refused control must be selected. For an empty port both sides are the
  // empty string, so that row says nothing about selection.
  EXPECT_EQ(selected, QString::fromUtf8(c.focus == IDC_PORT ? c.port : c.copies));
  // The second OK must have saved the corrected values, not what was typed first.
  EXPECT_EQ(dialog.name, "Annex");
  EXPECT_EQ(dialog.port, 515);
  EXPECT_EQ(dialog.copies, 2u);
}

// A text that is no number and a number out of range get different messages: "-5" parses as an
// int, so port answers with its range 1 to 65535, not with the request for an integer. The focus
// of the first row is not used, since the test returns before looking at it.
const failure_case failure_cases[] = {
    {"Annex", "515", "2", nullptr, 0},
    {"Annex", "abc", "2", "Please enter an integer.", IDC_PORT},
    {"Annex", "", "2", "Please enter an integer.", IDC_PORT},
    {"Annex", "70000", "2", "Please enter an integer between 1 and 65535.", IDC_PORT},
    {"Annex", "0", "2", "Please enter an integer between 1 and 65535.", IDC_PORT},
    {"Annex", "-5", "2", "Please enter an integer between 1 and 65535.", IDC_PORT},
    {"Annex", "515", "", "Please enter a positive integer.", IDC_COPIES},
    {"Annex", "515", "100", "Please enter an integer between 1 and 99.", IDC_COPIES},
    {"Annex", "abc", "100", "Please enter an integer.", IDC_PORT},  // the first failure stops the exchange
};
INSTANTIATE_TEST_SUITE_P(Cases, Validation, ::testing::ValuesIn(failure_cases));

// The window exists for the whole test without a modal loop, so a test can call UpdateData
// directly and look at the controls afterwards.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(dialog.Create());
  }
  void TearDown() override { dialog.DestroyWindow(); }
  sample_dialog dialog;
  plat::testing::scripted_message_boxes boxes;
};

TEST_F(Exchange, FailureFocusesTheControlWithItsTextSelected) {
  dialog.SetDlgItemText(IDC_PORT, "12x");
  EXPECT_EQ(dialog.UpdateData(TRUE), FALSE);
  auto* port = static_cast<QLineEdit*>(dialog.control(IDC_PORT));
  EXPECT_EQ(dialog.window()->focusWidget(), port);
  EXPECT_EQ(port->selectedText(), QStringLiteral("12x"));
  // The text did not parse, so the member keeps the value it had before the exchange.
  EXPECT_EQ(dialog.port, 9100);
  // Members exchanged before the failure keep what they got.
  dialog.SetDlgItemText(IDC_NAME, "Annex");
  // Port still holds "12x" and fails again, yet the name is saved: name is exchanged before port.
  EXPECT_EQ(dialog.UpdateData(TRUE), FALSE);
  EXPECT_EQ(dialog.name, "Annex");
}

TEST_F(Exchange, TooLongTextIsRefusedAndTheEditIsLimited) {
  auto* name = static_cast<QLineEdit*>(dialog.control(IDC_NAME));
  EXPECT_EQ(dialog.GetDlgItem(IDC_NAME)->GetLimitText(), 12);  // limited when the members were loaded
  // The limit stops typing only: a longer text the program sets stays whole.
  dialog.SetDlgItemText(IDC_NAME, "Thirteen char");
  // The text has 13 characters, one more than the limit of 12.
  EXPECT_EQ(name->text(), QStringLiteral("Thirteen char"));
  EXPECT_EQ(dialog.UpdateData(TRUE), FALSE);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Please enter no more than 12 characters.");
  EXPECT_EQ(dialog.name, "Thirteen char");  // exchanged before it was checked
  // The user may shorten it, and cannot type past the limit.
  name->setFocus();
  // The failed check left the whole text selected, and Backspace would delete all of it.
  // end(false) drops the selection and puts the cursor behind the last character.
  name->end(false);
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClicks(name, "rs");
  // Backspace left 12 characters, so both keys are refused; after the next one there are 11, and
  // "r" fits while "s" does not.
  EXPECT_EQ(name->text(), QStringLiteral("Thirteen cha"));
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClicks(name, "rs");
  EXPECT_EQ(name->text(), QStringLiteral("Thirteen chr"));
  EXPECT_EQ(dialog.UpdateData(TRUE), TRUE);
  EXPECT_EQ(dialog.name, "Thirteen chr");
  // Loading a longer member does not cut it either.
  dialog.name = "A name of twenty-one";
  dialog.UpdateData(FALSE);
  EXPECT_EQ(name->text(), QStringLiteral("A name of twenty-one"));
}

// Protocol is the index of the checked radio button. The row with -1 comes after one that checks a
// button, so loading it has to clear a group that already has a choice.
TEST_F(Exchange, ChecksAndRadioButtonsGoBothWays) {
  struct row {
    int protocol;
    int banner;
    int raw, lpr, ipp;
  };
  const row rows[] = {
      {0, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {1, BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED},
      {2, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED},
      {-1, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.protocol);
    dialog.protocol = r.protocol;
    dialog.banner = r.banner;
    ASSERT_EQ(dialog.UpdateData(FALSE), TRUE);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RAW), r.raw);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_LPR), r.lpr);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_IPP), r.ipp);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_BANNER), r.banner);
    // Both members are spoiled first, so the values compared below can only come from the
    // controls.
    dialog.protocol = 99;
    dialog.banner = 99;
    ASSERT_EQ(dialog.UpdateData(TRUE), TRUE);
    EXPECT_EQ(dialog.protocol, r.protocol);
    EXPECT_EQ(dialog.banner, r.banner);
  }
}

TEST_F(Exchange, TheListControlIsAttachedByTheExchange) {
  ASSERT_NE(dialog.unit_list.view(), nullptr);
  EXPECT_EQ(dialog.unit_list.view(), dialog.control(IDC_UNITS));
  dialog.DestroyWindow();
  // Widgets given to deleteLater() go when the event loop runs; no loop runs here, so the pending
  // deletions are carried out by hand before the view is looked at.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialog.unit_list.view(), nullptr);
  EXPECT_EQ(dialog.unit_list.InsertColumn(0, "Unit"), -1);
}

}  // namespace
}  // namespace dlg
