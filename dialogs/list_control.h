// A list control in report view: columns under a header, one row per item,
// whole rows selected, several at a time unless the control asks for one.
// A list_control is a handle on the control of a dialog's window; it is
// empty (every call fails) before the window is made and after it is gone.
#pragma once

#include <QPointer>
#include <QTableWidget>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace dlg {

// GetNextItem flags.
inline constexpr unsigned LVNI_ALL = 0x0;
inline constexpr unsigned LVNI_FOCUSED = 0x1;
inline constexpr unsigned LVNI_SELECTED = 0x2;
// Item states.
inline constexpr unsigned LVIS_FOCUSED = 0x1;
inline constexpr unsigned LVIS_SELECTED = 0x2;
// Column formats.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

// The widget behind a list control of a template.
QTableWidget* make_report_view(QWidget& parent, bool single_select);

class list_control {
 public:
  list_control() = default;
  explicit list_control(QTableWidget* view) : view_(view) {}
  void attach(QTableWidget* view) { view_ = view; }
  QTableWidget* view() const { return view_.data(); }

  // Returns the new column's index or -1. A width of -1 makes the column as
  // wide as its header text. Header texts are drawn from the column's very
  // edge, so a column as wide as its text shows all of it.
  int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
  BOOL DeleteColumn(int column);
  int GetColumnWidth(int column) const;

  // Inserts before `item` (at the end when past it); returns the new item's
  // index or -1 (also when the list has no column yet).
  int InsertItem(int item, const std::string& text);
  BOOL SetItemText(int item, int sub_item, const std::string& text);
  std::string GetItemText(int item, int sub_item) const;
  int GetItemCount() const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();

  // Item data: a 32-bit value per item, 0 until set.
  BOOL SetItemData(int item, DWORD data);
  DWORD GetItemData(int item) const;

  // Selection and focus. GetNextItem looks after `start` (-1: from the
  // first item) for an item with every state in `flags`.
  unsigned GetSelectedCount() const;
  int GetNextItem(int start, unsigned flags) const;
  std::vector<int> selected_items() const;
  BOOL SetItemState(int item, unsigned state, unsigned mask);
  unsigned GetItemState(int item, unsigned mask) const;
  BOOL EnsureVisible(int item, BOOL partial_ok);

 private:
  bool has_item(int item) const;
  QPointer<QTableWidget> view_;
};

}  // namespace dlg
