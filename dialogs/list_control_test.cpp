/*
 * Drives a list_control through its own calls and checks the results, at times on the QTableWidget
 * behind it. The fixture makes a sample dialog for each test and takes the list from it; fill then
 * adds the columns before the rows, since an item needs a column to go in. The last two tests do
 * without the dialog: one puts a view under a bare QWidget, the other uses a handle with no view
 * at all.
 */
#include "dialogs/list_control.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyleOption>
#include <QTest>
#include <memory>

#include "dialogs/testing/test_support.h"

namespace dlg {
namespace {

using namespace dlg::testing;

class ListControl : public ::testing::Test {
 protected:
  // The order matters: the window has to exist before its list can be taken, as a handle is empty
  // until then. A failed assertion here keeps the test body from running, so no test works on an
  // empty list.
  void SetUp() override {
    application();
    ASSERT_TRUE(dialog.Create());
    list = dialog.list(IDC_UNITS);
    ASSERT_NE(list.view(), nullptr);
  }
  void TearDown() override { dialog.DestroyWindow(); }

  // Three columns and the items given, one text per column.
  void fill(const std::vector<std::vector<std::string>>& rows) {
    // Meant for a list without columns: a second call would put three more in front of the old
    // ones.
    list.InsertColumn(0, "Unit");
    list.InsertColumn(1, "Address");
    list.InsertColumn(2, "Printers");
    for (const auto& row : rows) {
      // The item count as index appends the row, and the index returned is where its other texts
      // go. Each row needs at least one text, since row[0] is read unchecked.
      const int item = list.InsertItem(list.GetItemCount(), row[0]);
      // A row may be shorter than the header; the columns left out read as empty texts.
      for (std::size_t sub = 1; sub < row.size(); ++sub) list.SetItemText(item, static_cast<int>(sub), row[sub]);
    }
  }
  std::vector<std::string> column(int sub) const {
    std::vector<std::string> texts;
    for (int item = 0; item < list.GetItemCount(); ++item) texts.push_back(list.GetItemText(item, sub));
    return texts;
  }

  sample_dialog dialog;
  list_control list;
};

TEST_F(ListControl, ColumnsAreAsWideAsTheirHeaders) {
  const char* headings[] = {"Unit", "IP address", "Printers on the unit", "#"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.InsertColumn(i, headings[i]), i);
  const QFontMetrics metrics = list.view()->horizontalHeader()->fontMetrics();
  for (int i = 0; i < 4; ++i) {
    // The expected width is measured with the header's own font, so the check holds whatever font
    // the machine uses.
    EXPECT_EQ(list.GetColumnWidth(i), metrics.horizontalAdvance(QString::fromUtf8(headings[i])))
        << headings[i];
    EXPECT_EQ(list.view()->horizontalHeaderItem(i)->text(), QString::fromUtf8(headings[i]));
  }
  EXPECT_GT(list.GetColumnWidth(2), list.GetColumnWidth(1));
  // The header's label takes the section's whole width: nothing is cut.
  QHeaderView* header = list.view()->horizontalHeader();
  // Asks the style for the label's rectangle in a section as wide as column 2; a margin on either
  // side would make it narrower than the column.
  QStyleOptionHeader section;
  section.initFrom(header);
  section.rect = QRect(0, 0, list.GetColumnWidth(2), header->height());
  EXPECT_EQ(header->style()->subElementRect(QStyle::SE_HeaderLabel, &section, header).width(),
            list.GetColumnWidth(2));
  // With four columns, 0 to 3, the index 9 gives column 4.
  EXPECT_EQ(list.InsertColumn(9, "Last", LVCFMT_RIGHT, 80), 4);  // past the end: appended
  EXPECT_EQ(list.GetColumnWidth(4), 80);
  // An insertion in the middle moves later columns up: "IP address" goes from 1 to 2, and back to
  // 1 once "Between" is deleted.
  EXPECT_EQ(list.InsertColumn(1, "Between"), 1);
  EXPECT_EQ(list.view()->horizontalHeaderItem(2)->text(), QStringLiteral("IP address"));
  EXPECT_EQ(list.DeleteColumn(1), TRUE);
  EXPECT_EQ(list.DeleteColumn(9), FALSE);
  // Four columns, two more inserted and one deleted make five; the failed deletion of column 9
  // changes nothing.
  EXPECT_EQ(list.view()->columnCount(), 5);
}

TEST_F(ListControl, ItemsAreInsertedChangedAndDeletedByIndex) {
  // Has to come before fill, while the list still has no column.
  EXPECT_EQ(list.InsertItem(0, "no columns yet"), -1);
  fill({{"KV-1", "10.0.0.5", "2"}, {"KV-3", "10.0.0.7", "1"}});
  // "KV-2" goes in before "KV-3", which moves to 2. The index 50 is past the end of the three
  // rows, so "KV-9" becomes row 3.
  EXPECT_EQ(list.InsertItem(1, "KV-2"), 1);
  EXPECT_EQ(list.InsertItem(50, "KV-9"), 3);
  EXPECT_EQ(column(0), (std::vector<std::string>{"KV-1", "KV-2", "KV-3", "KV-9"}));
  // The two rows inserted without an address show that InsertItem sets the first column only.
  EXPECT_EQ(column(1), (std::vector<std::string>{"10.0.0.5", "", "10.0.0.7", ""}));
  EXPECT_EQ(list.SetItemText(1, 1, "10.0.0.6"), TRUE);
  // Both calls miss by one: the sub-items run from 0 to 2 and the items from 0 to 3.
  EXPECT_EQ(list.SetItemText(1, 3, "x"), FALSE);
  EXPECT_EQ(list.SetItemText(4, 0, "x"), FALSE);
  EXPECT_EQ(list.GetItemText(1, 1), "10.0.0.6");
  EXPECT_EQ(list.GetItemText(7, 0), "");
  EXPECT_EQ(list.DeleteItem(0), TRUE);
  // Three rows are left after the first deletion, so 3 is now past the end.
  EXPECT_EQ(list.DeleteItem(3), FALSE);
  EXPECT_EQ(column(0), (std::vector<std::string>{"KV-2", "KV-3", "KV-9"}));
  EXPECT_EQ(list.DeleteAllItems(), TRUE);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListControl, ItemDataFollowsItsItem) {
  fill({{"a"}, {"b"}, {"c"}});
  EXPECT_EQ(list.GetItemData(1), 0u);
  // All 32 bits set, so a value cut short or mixed up with the 0 of an unset item would show.
  EXPECT_EQ(list.SetItemData(0, 0xFFFFFFFFu), TRUE);
  EXPECT_EQ(list.SetItemData(2, 7), TRUE);
  EXPECT_EQ(list.SetItemData(3, 7), FALSE);
  // Deleting "b" moves "c" from 2 to 1, and its 7 has to move along.
  list.DeleteItem(1);
  EXPECT_EQ(list.GetItemData(0), 0xFFFFFFFFu);
  EXPECT_EQ(list.GetItemData(1), 7u);
  list.SetItemText(1, 0, "renamed");
  EXPECT_EQ(list.GetItemData(1), 7u);
}

TEST_F(ListControl, SeveralItemsAreSelectedAndFoundInOrder) {
  fill({{"a"}, {"b"}, {"c"}, {"d"}});
  EXPECT_EQ(list.GetSelectedCount(), 0u);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  // A state is set for one item without touching the others, so item 1 stays selected.
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  // The search begins after `start`, so passing the last index found walks the selection: 1, then
  // 3, then -1.
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
  EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
  EXPECT_EQ(list.GetNextItem(1, LVNI_ALL), 2);
  // Asking for both states returns the selected bit alone: selecting an item this way does not
  // focus it.
  EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{1, 3}));
  // The mask names the states to change and the state gives their new values, so 0 under
  // LVIS_SELECTED deselects.
  list.SetItemState(1, 0, LVIS_SELECTED);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{3}));
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
}

TEST_F(ListControl, TheUserSelectsWholeRowsWithControlClicks) {
  fill({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  QTableWidget* view = list.view();
  // The click goes to the viewport because visualItemRect gives its rectangle in the viewport's
  // coordinates. The cell must have an item, so only the two filled columns are clicked.
  const auto click_row = [&](int row, int column, Qt::KeyboardModifiers keys) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualItemRect(view->item(row, column)).center());
  };
  click_row(0, 1, Qt::NoModifier);
  click_row(2, 0, Qt::ControlModifier);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{0, 2}));
  // Two rows times three columns make six indexes, though each click hit one cell and the third
  // column has no text.
  EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 6);  // whole rows of three columns
  // A click without Control replaces the selection, so rows 0 and 2 drop out.
  click_row(1, 0, Qt::NoModifier);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{1}));
}

TEST(ListControlAlone, ASingleSelectionListKeepsOneSelectedItem) {
  application();
  QWidget parent;
  list_control list(make_report_view(parent, true));
  list.InsertColumn(0, "Printer");
  for (const char* name : {"a", "b", "c"}) list.InsertItem(list.GetItemCount(), name);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  // Selecting item 2 has to deselect item 0 by itself; no call clears it.
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{2}));
}

// The failure value depends on the call: -1 where an index is returned, 0 for a count, FALSE for
// the rest.
TEST(ListControlAlone, AnEmptyHandleFailsEveryCall) {
  list_control list;
  EXPECT_EQ(list.InsertColumn(0, "x"), -1);
  EXPECT_EQ(list.InsertItem(0, "x"), -1);
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_ALL), -1);
  EXPECT_EQ(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED), FALSE);
  EXPECT_EQ(list.DeleteAllItems(), FALSE);
}

}  // namespace
}  // namespace dlg
