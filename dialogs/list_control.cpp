/*
 * Gives a QTableWidget the interface of a list control in report view, where an item is a row and
 * a sub-item a cell. make_report_view sets up the widget, and list_control then works on the view
 * it is attached to. Columns have to come first: InsertItem refuses a view without any, and new
 * cells take their alignment from the header of their column. Calls without a view, or with an
 * item out of range, change nothing and return FALSE, -1, 0 or an empty result.
 */
#include "dialogs/list_control.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProxyStyle>
#include <algorithm>

namespace dlg {
namespace {

// Where a column's format and an item's data are kept.
constexpr int format_role = Qt::UserRole;
constexpr int data_role = Qt::UserRole + 1;

Qt::Alignment alignment_for(int format) {
  switch (format) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// The caller hands the cell to the table with setItem, which then owns it. Alignment is copied
// from the header at this moment; a column without a header item leaves Qt's default.
QTableWidgetItem* new_cell(const QTableWidget& view, int column, const std::string& text) {
  auto* cell = new QTableWidgetItem(QString::fromStdString(text));
  if (const QTableWidgetItem* header = view.horizontalHeaderItem(column)) {
    cell->setTextAlignment(alignment_for(header->data(format_role).toInt()));
  }
  return cell;
}

// Header labels use the whole width of their section: the style's margins
// would cut a text as wide as its column. The margins above and below stay.
class full_width_header_style : public QProxyStyle {
 public:
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_HeaderLabel) {
      rect.setLeft(option->rect.left());
      rect.setRight(option->rect.right());
    }
    return rect;
  }
};

QStyle* header_style() {
  // One style serves all headers, because setStyle does not take ownership. The QPointer turns
  // null when the application deletes the style, so a later application object gets a new one
  // instead of a dangling pointer.
  static QPointer<QStyle> style;
  if (style == nullptr) {
    style = new full_width_header_style;
    style->setParent(qApp);  // lives as long as the application's widgets
  }
  return style.data();
}

}  // namespace

// The view belongs to the parent widget, which deletes it.
QTableWidget* make_report_view(QWidget& parent, bool single_select) {
  auto* view = new QTableWidget(&parent);
  view->setColumnCount(0);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(single_select ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setCornerButtonEnabled(false);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->verticalHeader()->setVisible(false);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  QHeaderView* header = view->horizontalHeader();
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  // Qt's own minimum would widen narrow columns; with 0 a column gets exactly the width asked for.
  header->setMinimumSectionSize(0);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStyle(header_style());
  return view;
}

int list_control::InsertColumn(int column, const std::string& heading, int format, int width) {
  if (view_ == nullptr || column < 0) return -1;
  // An index past the end appends: with two columns, asking for 9 inserts at 2, and 2 is returned.
  // Callers should go on with the returned index.
  column = std::min(column, view_->columnCount());
  view_->insertColumn(column);
  auto* header = new QTableWidgetItem(QString::fromStdString(heading));
  // The format is kept on the header so that new_cell can align cells made later, also in rows
  // added after this call.
  header->setData(format_role, format);
  header->setTextAlignment(alignment_for(format));
  view_->setHorizontalHeaderItem(column, header);
  // A negative width means as wide as the heading, measured in the header's font. Rows already in
  // the list get no cells for the new column; SetItemText makes them when needed.
  if (width < 0) {
    width = view_->horizontalHeader()->fontMetrics().horizontalAdvance(header->text());
  }
  view_->setColumnWidth(column, width);
  return column;
}

BOOL list_control::DeleteColumn(int column) {
  if (view_ == nullptr || column < 0 || column >= view_->columnCount()) return FALSE;
  view_->removeColumn(column);
  return TRUE;
}

int list_control::GetColumnWidth(int column) const {
  if (view_ == nullptr || column < 0 || column >= view_->columnCount()) return 0;
  return view_->columnWidth(column);
}

// The common guard of the item methods: once it is true, view_ is known not to be null.
bool list_control::has_item(int item) const {
  return view_ != nullptr && item >= 0 && item < view_->rowCount();
}

int list_control::InsertItem(int item, const std::string& text) {
  if (view_ == nullptr || item < 0 || view_->columnCount() == 0) return -1;
  item = std::min(item, view_->rowCount());
  view_->insertRow(item);
  // Each column gets a cell at once, empty except for the first, so the alignment of the row is
  // settled here.
  for (int column = 0; column < view_->columnCount(); ++column) {
    view_->setItem(item, column, new_cell(*view_, column, column == 0 ? text : std::string()));
  }
  return item;
}

BOOL list_control::SetItemText(int item, int sub_item, const std::string& text) {
  if (!has_item(item) || sub_item < 0 || sub_item >= view_->columnCount()) return FALSE;
  if (QTableWidgetItem* cell = view_->item(item, sub_item)) {
    // Only the text changes, so the cell keeps its alignment and, in column 0, the item data.
    cell->setText(QString::fromStdString(text));
  } else {
    view_->setItem(item, sub_item, new_cell(*view_, sub_item, text));
  }
  return TRUE;
}

std::string list_control::GetItemText(int item, int sub_item) const {
  if (!has_item(item)) return {};
  // sub_item needs no check of its own: QTableWidget returns null for a column that does not
  // exist, and the result is then empty.
  const QTableWidgetItem* cell = view_->item(item, sub_item);
  return cell != nullptr ? cell->text().toStdString() : std::string();
}

int list_control::GetItemCount() const { return view_ != nullptr ? view_->rowCount() : 0; }

BOOL list_control::DeleteItem(int item) {
  if (!has_item(item)) return FALSE;
  view_->removeRow(item);
  return TRUE;
}

BOOL list_control::DeleteAllItems() {
  if (view_ == nullptr) return FALSE;
  // Drops the rows only; columns and headings stay for the next filling.
  view_->setRowCount(0);
  return TRUE;
}

BOOL list_control::SetItemData(int item, DWORD data) {
  if (!has_item(item)) return FALSE;
  QTableWidgetItem* cell = view_->item(item, 0);
  // Column 0 has no cell when it was inserted after the rows, so one is made to carry the data.
  if (cell == nullptr) {
    cell = new_cell(*view_, 0, {});
    view_->setItem(item, 0, cell);
  }
  cell->setData(data_role, QVariant::fromValue<quint32>(data));
  return TRUE;
}

DWORD list_control::GetItemData(int item) const {
  if (!has_item(item)) return 0;
  const QTableWidgetItem* cell = view_->item(item, 0);
  // A cell that was never given data holds an invalid QVariant, which reads as 0, so 0 cannot be
  // told apart from data not set.
  return cell != nullptr ? cell->data(data_role).value<quint32>() : 0;
}

unsigned list_control::GetSelectedCount() const { return static_cast<unsigned>(selected_items().size()); }

// Rows come in ascending order, not in the order they were selected.
std::vector<int> list_control::selected_items() const {
  std::vector<int> rows;
  if (view_ == nullptr) return rows;
  const QItemSelectionModel* selection = view_->selectionModel();
  for (int row = 0; row < view_->rowCount(); ++row) {
    if (selection->isRowSelected(row, QModelIndex())) rows.push_back(row);
  }
  return rows;
}

unsigned list_control::GetItemState(int item, unsigned mask) const {
  if (!has_item(item)) return 0;
  unsigned state = 0;
  if (view_->selectionModel()->isRowSelected(item, QModelIndex())) state |= LVIS_SELECTED;
  // The focused item is the row of the view's current index, which may be a row that is not
  // selected.
  if (view_->currentIndex().isValid() && view_->currentIndex().row() == item) state |= LVIS_FOCUSED;
  return state & mask;
}

// The search starts behind start, so -1 begins at row 0, and passing each result back in visits
// all matches. With both flags one row must have both states; with neither, wanted is 0 and the
// next row matches.
int list_control::GetNextItem(int start, unsigned flags) const {
  if (view_ == nullptr) return -1;
  unsigned wanted = 0;
  if ((flags & LVNI_SELECTED) != 0) wanted |= LVIS_SELECTED;
  if ((flags & LVNI_FOCUSED) != 0) wanted |= LVIS_FOCUSED;
  for (int row = std::max(start + 1, 0); row < view_->rowCount(); ++row) {
    if (GetItemState(row, wanted) == wanted) return row;
  }
  return -1;
}

// Only the states named in mask are touched. With mask LVIS_SELECTED and state 0 the row is
// deselected and the focus stays where it is.
BOOL list_control::SetItemState(int item, unsigned state, unsigned mask) {
  if (!has_item(item)) return FALSE;
  QItemSelectionModel* selection = view_->selectionModel();
  const QModelIndex index = view_->model()->index(item, 0);
  if ((mask & LVIS_SELECTED) != 0) {
    const bool select = (state & LVIS_SELECTED) != 0;
    if (select && view_->selectionMode() == QAbstractItemView::SingleSelection) {
      // The selection model does not enforce the view's single selection, so the old row has to be
      // cleared in the same step.
      selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
      selection->select(index, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                   QItemSelectionModel::Rows);
    }
  }
  if ((mask & LVIS_FOCUSED) != 0 && (state & LVIS_FOCUSED) != 0) {
    // NoUpdate moves the focus without changing which rows are selected. A request to take the
    // focus away is ignored, as the condition above asks for the bit in state too.
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  return TRUE;
}

BOOL list_control::EnsureVisible(int item, BOOL /*partial_ok*/) {
  if (!has_item(item)) return FALSE;
  // EnsureVisible scrolls only as far as needed, so a row already in view does not jump.
  view_->scrollTo(view_->model()->index(item, 0), QAbstractItemView::EnsureVisible);
  return TRUE;
}

}  // namespace dlg
