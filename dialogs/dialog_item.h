// One control of a dialog's window as the program reaches it by id: its
// window text, state and check. Calls on a control whose window is gone do
// nothing.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "dialogs/dialog_template.h"
#include "platform/win_types.h"

namespace dlg {

// Check states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

class dialog_item {
 public:
  dialog_item(int id, control_kind kind, QWidget* widget) : id_(id), kind_(kind), widget_(widget) {}

  int GetDlgCtrlID() const { return id_; }
  control_kind kind() const { return kind_; }
  QWidget* widget() const { return widget_.data(); }

  void GetWindowText(std::string& text) const;
  std::string GetWindowText() const;
  void SetWindowText(const std::string& text);

  // Both return whether the control was disabled (hidden) before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL ShowWindow(int command);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  void SetFocus();

  // Check boxes and radio buttons; 0 for other controls.
  int GetCheck() const;
  void SetCheck(int check);

  // Edits: selects characters [start, end); end -1 is the end of the text.
  void SetSel(int start, int end);
  // Edits: at most this many characters can be typed (0: no limit); a
  // longer text already there is not cut.
  void LimitText(int chars);
  int GetLimitText() const;

 private:
  int id_;
  control_kind kind_;
  QPointer<QWidget> widget_;
};

}  // namespace dlg
