/*
 * Checks how a dialog template becomes a window. The first tests work on the arithmetic alone:
 * rounding, rectangles in pixels and the base units of the font. The TemplateDialog tests then
 * create the sample dialog and compare its widgets with the template, using the dialog's own
 * units, so they do not depend on the font that is installed. They also follow the focus chain,
 * click radio buttons and look at what is left once the window is destroyed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "dialogs/dialog_units.h"
#include "dialogs/testing/test_support.h"

namespace dlg {
namespace {

using namespace dlg::testing;

// 7 * 6 / 4 is 10.5 and gives 11, and -10.5 gives -11, whichever factor carries the sign. In the
// last row the product is 2 to the power 32, which does not fit an int although the result does,
// so the multiplication needs a wider type.
TEST(DialogUnits, MulDivRoundsToTheNearestHalvesAwayFromZero) {
  struct row {
    int a, b, c, result;
  };
  const row rows[] = {
      {7, 6, 4, 11},  {9, 13, 8, 15}, {4, 13, 8, 7},    {1, 6, 4, 2},    {3, 6, 4, 5},
      {5, 13, 8, 8},  {0, 13, 8, 0},  {-7, 6, 4, -11},  {7, -6, 4, -11}, {7, 6, -4, -11},
      {250, 7, 4, 438}, {1 << 20, 1 << 12, 1 << 4, 1 << 28},
  };
  for (const row& r : rows) EXPECT_EQ(mul_div(r.a, r.b, r.c), r.result) << r.a << '*' << r.b << '/' << r.c;
}

// Width and height are rounded by themselves and not taken from rounded edges. With units of 7 x
// 15, a width of 250 is 437.5 and gives 438, and a height of 170 is 318.75 and gives 319.
TEST(DialogUnits, EachCoordinateIsScaledOnItsOwn) {
  struct row {
    dialog_rect rect;
    base_units units;
    QRect pixels;
  };
  const row rows[] = {
      {{7, 9, 40, 8}, {6, 13}, QRect(11, 15, 60, 13)},
      {{50, 7, 120, 12}, {6, 13}, QRect(75, 11, 180, 20)},
      {{193, 58, 50, 14}, {6, 13}, QRect(290, 94, 75, 23)},
      {{0, 0, 250, 170}, {7, 15}, QRect(0, 0, 438, 319)},
      {{3, 5, 1, 1}, {5, 11}, QRect(4, 7, 1, 1)},
  };
  for (const row& r : rows) {
    EXPECT_EQ(to_pixels(r.rect, r.units), r.pixels) << r.rect.x << ',' << r.rect.y << ' ' << r.units.x;
  }
}

TEST(DialogUnits, BaseUnitsAreTheAverageLetterWidthAndTheFontHeight) {
  application();
  const QFont font = dialog_font(sample_template());
  EXPECT_EQ(font.pointSize(), 8);
  const base_units units = font_base_units(font);
  const QFontMetrics metrics(font);
  int letters = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    // In ASCII a small letter is 32 above its capital, so one loop measures all 52 letters.
    letters += metrics.horizontalAdvance(QChar(c)) + metrics.horizontalAdvance(QChar(c + 32));
  }
  // One pixel of tolerance covers the rounding to whole pixels, and a string measured as a whole
  // may differ from the sum of its letters.
  EXPECT_NEAR(units.x, letters / 52.0, 1.0);
  EXPECT_EQ(units.y, metrics.height());
  // An 8-point sans font is in the neighbourhood of the system's 6 x 13.
  EXPECT_GE(units.x, 4);
  EXPECT_LE(units.x, 9);
  EXPECT_GE(units.y, 10);
  EXPECT_LE(units.y, 18);
}

class TemplateDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(dialog.Create());
  }
  void TearDown() override { dialog.DestroyWindow(); }
  sample_dialog dialog;
};

// An instance such as is<QLineEdit> is a plain function, so the rows below can hold a pointer to
// it. The cast also accepts classes derived from W.
template <typename W>
bool is(QWidget* widget) {
  return qobject_cast<W*>(widget) != nullptr;
}

TEST_F(TemplateDialog, EveryControlIsThereWithItsKindTextAndPlace) {
  struct row {
    int id;
    bool (*kind)(QWidget*);
    const char* text;
  };
  const row rows[] = {
      {IDC_NAME, is<QLineEdit>, "Lobby"},
      {IDC_PORT, is<QLineEdit>, "9100"},
      {IDC_RAW, is<QRadioButton>, "&Raw"},
      {IDC_IPP, is<QRadioButton>, "&IPP"},
      {IDC_BANNER, is<QCheckBox>, "Print a &banner page"},
      {IDC_NOTE, is<QLabel>, "Banners && trailers"},
      {IDC_UNITS, is<QTableWidget>, ""},
      {IDOK, is<QPushButton>, "OK"},
      {IDHELP, is<QPushButton>, "&Help"},
  };
  // The units the dialog was laid out with are used for the expected places, whatever size the
  // font has on this machine.
  const base_units units = dialog.units();
  for (const row& r : rows) {
    SCOPED_TRACE(r.id);
    dialog_item* item = dialog.GetDlgItem(r.id);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(r.kind(item->widget()));
    // The text comes back as the template has it, with the '&' marks, not as the control draws it.
    EXPECT_EQ(item->GetWindowText(), r.text);
    // Controls are direct children of the window, which makes their geometry comparable with
    // template coordinates; a control inside its group box would be offset.
    EXPECT_EQ(item->widget()->parentWidget(), dialog.window());
    for (const control_template& c : sample_template().controls) {
      if (c.id == r.id) {
        EXPECT_EQ(item->widget()->geometry(), to_pixels(c.rect, units));
      }
    }
  }
  EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
  EXPECT_EQ(dialog.window()->size(), QSize(mul_div(250, units.x, 4), mul_div(170, units.y, 8)));
  EXPECT_EQ(dialog.window()->windowTitle(), QStringLiteral("Printer Settings"));
  EXPECT_EQ(dialog.window()->findChildren<QGroupBox*>().size(), 1);
  EXPECT_EQ(dialog.window()->findChildren<QLabel*>().size(), 5);  // four texts and the icon
}

TEST_F(TemplateDialog, StaticTextShowsMnemonicsAsTheSystemDoes) {
  const auto* note = static_cast<QLabel*>(dialog.control(IDC_NOTE));
  EXPECT_EQ(note->text(), QStringLiteral("Banners & trailers"));
  EXPECT_TRUE(note->alignment() & Qt::AlignRight);
  dialog.SetDlgItemText(IDC_NOTE, "&Next && last");
  EXPECT_EQ(note->text(), QStringLiteral("Next & last"));
  // The label draws "Next & last", but the program gets back the text it set, marks included.
  EXPECT_EQ(dialog.GetDlgItemText(IDC_NOTE), "&Next && last");
}

TEST_F(TemplateDialog, FlagsShapeTheControls) {
  EXPECT_FALSE(dialog.GetDlgItem(IDC_IPP)->IsWindowEnabled());
  EXPECT_TRUE(dialog.GetDlgItem(IDC_LPR)->IsWindowEnabled());
  EXPECT_TRUE(static_cast<QPushButton*>(dialog.control(IDOK))->isDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(dialog.control(IDCANCEL))->isDefault());
  // A number-only edit takes digits only.
  type_into(dialog, IDC_COPIES, "1a2-3");
  // The letter and the minus are dropped as they are typed, and the digits around them stay. Port
  // does not have the flag and keeps all five characters.
  EXPECT_EQ(dialog.GetDlgItemText(IDC_COPIES), "123");
  type_into(dialog, IDC_PORT, "1a2-3");
  EXPECT_EQ(dialog.GetDlgItemText(IDC_PORT), "1a2-3");
}

// Walks Qt's focus chain from the name edit and turns each widget that takes Tab back into its id.
// A widget that belongs to no control of the template would be noted as 0 and fail the comparison.
TEST_F(TemplateDialog, TabVisitsTheTabStopsInTemplateOrder) {
  const int expected[] = {IDC_NAME, IDC_PORT, IDC_COPIES, IDC_RAW, IDC_BANNER, IDC_UNITS, IDOK, IDCANCEL, IDC_SEARCH, IDHELP};
  std::vector<int> visited;
  QWidget* widget = dialog.control(IDC_NAME);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    int id = 0;
    for (const control_template& c : sample_template().controls) {
      // Controls with IDC_STATIC share one id, so they cannot be looked up by it and are passed
      // over.
      if (c.id != IDC_STATIC && dialog.control(c.id) == widget) id = c.id;
    }
    visited.push_back(id);
    do {
      widget = widget->nextInFocusChain();
    } while ((widget->focusPolicy() & Qt::TabFocus) == 0 && widget != dialog.control(IDC_NAME));
  }
  EXPECT_EQ(visited, std::vector<int>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(widget, dialog.control(IDC_NAME));  // and round again
  // Radio buttons after the first of a group are reached with the arrows.
  EXPECT_EQ(dialog.control(IDC_LPR)->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_EQ(dialog.control(IDC_NOTE)->focusPolicy(), Qt::NoFocus);
}

TEST_F(TemplateDialog, InitialFocusIsTheFirstTabStop) {
  EXPECT_EQ(dialog.window()->focusWidget(), dialog.control(IDC_NAME));
}

TEST_F(TemplateDialog, RadioButtonsOfAGroupExcludeEachOther) {
  click(dialog, IDC_LPR);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_LPR), BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RAW), BST_UNCHECKED);
  click(dialog, IDC_RAW);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_LPR), BST_UNCHECKED);
  // The check box is in a group of its own.
  click(dialog, IDC_BANNER);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RAW), BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_BANNER), BST_CHECKED);
  // The IPP button is disabled, so a click could not check it; the program still can.
  dialog.CheckRadioButton(IDC_RAW, IDC_IPP, IDC_IPP);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_IPP), BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RAW), BST_UNCHECKED);
  // Leaves the group with no button checked, a state the user cannot reach by clicking.
  dialog.CheckDlgButton(IDC_IPP, BST_UNCHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_IPP), BST_UNCHECKED);
}

// Qt stacks later siblings above earlier ones. Here the group box covers both radio buttons and
// the static text covers the second one, so either could take the clicks meant for them.
TEST(GroupBox, ControlsListedBeforeTheirGroupBoxStillTakeClicks) {
  application();
  using enum control_kind;
  CDialog dialog(dialog_template{7, "Names", {0, 0, 120, 60}, "MS Sans Serif", 8,
                                 {
                                     {11, radio_button, "&Serial", {14, 12, 60, 10}, ctl::tab_stop | ctl::group},
                                     {12, radio_button, "&Address", {14, 24, 60, 10}},
                                     {IDC_STATIC, group_box, "Printer names", {7, 2, 100, 40}},
                                     {IDC_STATIC, static_text, "Choose one", {14, 24, 90, 10}},
                                 }});
  ASSERT_TRUE(dialog.Create());
  click(dialog, 12);
  EXPECT_EQ(dialog.IsDlgButtonChecked(12), BST_CHECKED);
  QWidget* window = dialog.window();
  const QPoint inside = dialog.control(11)->geometry().center();
  // The click goes to whichever widget lies topmost at that point, as a real mouse click would,
  // and the point is converted to that widget's own coordinates.
  QTest::mouseClick(window->childAt(inside), Qt::LeftButton, {}, window->childAt(inside)->mapFrom(window, inside));
  EXPECT_EQ(dialog.IsDlgButtonChecked(11), BST_CHECKED);
  EXPECT_EQ(window->childAt(dialog.control(12)->geometry().center()), dialog.control(12));
  dialog.DestroyWindow();
}

TEST_F(TemplateDialog, ItemsAreShownHiddenEnabledAndDisabled) {
  dialog_item* search = dialog.GetDlgItem(IDC_SEARCH);
  // The return value tells the state before the call: the first call finds the button enabled and
  // returns FALSE, the second finds it disabled and returns TRUE.
  EXPECT_EQ(search->EnableWindow(FALSE), FALSE);
  EXPECT_EQ(search->EnableWindow(TRUE), TRUE);
  EXPECT_EQ(search->ShowWindow(SW_HIDE), TRUE);
  EXPECT_FALSE(search->IsWindowVisible());
  EXPECT_EQ(search->ShowWindow(SW_SHOW), FALSE);
  EXPECT_TRUE(search->IsWindowVisible());
}

TEST_F(TemplateDialog, ControlsAreGoneWithTheWindow) {
  dialog_item* name = dialog.GetDlgItem(IDC_NAME);
  ASSERT_NE(name, nullptr);
  dialog.DestroyWindow();
  EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), nullptr);
  EXPECT_EQ(dialog.window(), nullptr);
  // With no window there are no controls to read, so the exchange reports failure.
  EXPECT_EQ(dialog.UpdateData(TRUE), FALSE);
}

}  // namespace
}  // namespace dlg
