/*
 * Passes calls made in the style of a window handle on to the Qt widget of one control. Text goes
 * through control_text and set_control_text, which are told the control's kind; checks, selection
 * and limits are tried by casting the widget to the class that has them. The widget is held by a
 * QPointer, which turns null when Qt deletes it, so each method tests for null, directly or
 * through the cast, and then does nothing or returns an empty answer.
 */
#include "dialogs/dialog_item.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "dialogs/controls.h"

namespace dlg {

void dialog_item::GetWindowText(std::string& text) const { text = GetWindowText(); }

std::string dialog_item::GetWindowText() const {
  return widget_ != nullptr ? control_text(kind_, *widget_) : std::string();
}

void dialog_item::SetWindowText(const std::string& text) {
  if (widget_ != nullptr) set_control_text(kind_, *widget_, text);
}

BOOL dialog_item::EnableWindow(BOOL enable) {
  if (widget_ == nullptr) return FALSE;
  const BOOL was_disabled = widget_->isEnabled() ? FALSE : TRUE;
  widget_->setEnabled(enable != FALSE);
  return was_disabled;
}

BOOL dialog_item::ShowWindow(int command) {
  if (widget_ == nullptr) return FALSE;
  // Visibility is asked relative to the parent: a control that is not hidden counts as visible
  // even while its dialog is not shown. IsWindowVisible asks for the real state on screen and says
  // FALSE then.
  const BOOL was_visible = widget_->isVisibleTo(widget_->parentWidget()) ? TRUE : FALSE;
  widget_->setVisible(command != SW_HIDE);
  return was_visible;
}

BOOL dialog_item::IsWindowEnabled() const { return widget_ != nullptr && widget_->isEnabled() ? TRUE : FALSE; }

BOOL dialog_item::IsWindowVisible() const { return widget_ != nullptr && widget_->isVisible() ? TRUE : FALSE; }

void dialog_item::SetFocus() {
  if (widget_ != nullptr) widget_->setFocus(Qt::OtherFocusReason);
}

int dialog_item::GetCheck() const {
  const auto* button = qobject_cast<const QAbstractButton*>(widget_.data());
  // Push buttons are QAbstractButtons too but not checkable, so they end here as unchecked.
  if (button == nullptr || !button->isCheckable()) return BST_UNCHECKED;
  return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void dialog_item::SetCheck(int check) {
  auto* button = qobject_cast<QAbstractButton*>(widget_.data());
  if (button == nullptr || !button->isCheckable()) return;
  // An exclusive group keeps its checked button checked; clearing one
  // takes the group out of its exclusive mode for the moment.
  QButtonGroup* group = button->group();
  const bool exclusive = group != nullptr && group->exclusive();
  // Qt ignores setChecked(false) on the checked button of an exclusive group, so without this
  // switch the button would stay checked.
  if (check == BST_UNCHECKED && exclusive) group->setExclusive(false);
  button->setChecked(check != BST_UNCHECKED);
  if (check == BST_UNCHECKED && exclusive) group->setExclusive(true);
}

void dialog_item::SetSel(int start, int end) {
  if (auto* line = qobject_cast<QLineEdit*>(widget_.data())) {
    const int length = static_cast<int>(line->text().size());
    // A negative end, or one past the text, means the end of the text: for "Annex", SetSel(0, -1)
    // selects from 0 with length 5.
    const int stop = end < 0 || end > length ? length : end;
    line->setSelection(start, stop - start);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget_.data())) {
    // In a multiline edit only the request for the whole text is carried out; other ranges leave
    // the selection as it is.
    if (start == 0 && end < 0) text->selectAll();
  }
}

void dialog_item::LimitText(int chars) {
  if (auto* line = qobject_cast<QLineEdit*>(widget_.data())) set_edit_limit(*line, chars);
}

int dialog_item::GetLimitText() const {
  const auto* line = qobject_cast<const QLineEdit*>(widget_.data());
  return line != nullptr ? edit_limit(*line) : 0;
}

}  // namespace dlg
