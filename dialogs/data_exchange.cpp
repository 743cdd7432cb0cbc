/*
 * Moves values between a dialog's controls and its members, in the direction m_bSaveAndValidate
 * gives, and checks them when saving. Preparing a control records it in the data_exchange, and a
 * validation relies on that record, so a DDV call must directly follow the DDX call for the same
 * control. On failure the user is told first, then Fail moves the focus and throws, which skips
 * the remaining exchanges. Members saved before that point keep their new values.
 */
#include "dialogs/data_exchange.h"

#include <QString>
#include <QTableWidget>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "dialogs/application.h"
#include "dialogs/dialog_item.h"
#include "dialogs/message_format.h"

namespace dlg {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The digits of text between blanks, with the sign apart; false when there
// is anything else.
bool split_number(const std::string& text, char& sign, std::string& digits) {
  // " -42 " gives '-' and "42". An empty text, a lone sign, "- 5" and "--5" all fail, and digits
  // is then left as it was.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  sign = '+';
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) sign = text[begin++];
  if (begin == end) return false;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  digits = text.substr(begin, end - begin);
  return true;
}

void tell(const std::string& text) { AfxMessageBox(text, plat::MB_OK | plat::MB_ICONEXCLAMATION); }

// How a control is prepared for its exchange: as an edit control, which a
// failed validation selects whole, or as any other control.
enum class prepared_as { edit_control, control };

dialog_item* required(data_exchange& dx, int id, prepared_as how) {
  dialog_item* item = how == prepared_as::edit_control ? dx.PrepareEditCtrl(id) : dx.PrepareCtrl(id);
  // A control that is missing is reported on stderr and skipped: the callers return without
  // touching the value, and the rest of the exchange goes on.
  if (item == nullptr) std::fprintf(stderr, "dialog %d has no control %d to exchange\n", dx.m_pDlgWnd->layout().id, id);
  return item;
}

template <typename T>
void fail_min_max(data_exchange& dx, T min_value, T max_value) {
  // The message must come before Fail, which throws and does not return.
  tell(format_message(int_range_text, {std::to_string(min_value), std::to_string(max_value)}));
  dx.Fail();
}

}  // namespace

dialog_item* data_exchange::PrepareCtrl(int id) {
  last_ = m_pDlgWnd->GetDlgItem(id);
  last_is_edit_ = false;
  return last_;
}

dialog_item* data_exchange::PrepareEditCtrl(int id) {
  PrepareCtrl(id);
  // Stays false for a control of another kind, so a failure there moves the focus but selects
  // nothing.
  last_is_edit_ = last_ != nullptr && last_->kind() == control_kind::edit;
  return last_;
}

void data_exchange::Fail() {
  // Without a prepared control there is nothing to focus, but the exchange is still broken off.
  if (last_ != nullptr) {
    m_pDlgWnd->GotoDlgCtrl(last_);
    if (last_is_edit_) last_->SetSel(0, -1);
  }
  throw exchange_failure{};
}

bool parse_int(const std::string& text, int& value) {
  char sign = '+';
  std::string digits;
  if (!split_number(text, sign, digits)) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  // The sign goes back on before conversion, so that the lowest int, whose positive counterpart
  // does not fit an int, is accepted.
  const long long parsed = std::strtoll((sign == '-' ? "-" + digits : digits).c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parse_uint(const std::string& text, unsigned& value) {
  char sign = '+';
  std::string digits;
  // Refuses every minus sign, even "-0"; strtoull by itself would take a negative number and wrap
  // it round.
  if (!split_number(text, sign, digits) || sign == '-') return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed > UINT_MAX) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

// When saving fails, the member keeps its former value, because parse_int writes only on success.
void DDX_Text(data_exchange& dx, int id, int& value) {
  dialog_item* item = required(dx, id, prepared_as::edit_control);
  if (item == nullptr) return;
  if (dx.m_bSaveAndValidate == FALSE) {
    item->SetWindowText(std::to_string(value));
  } else if (!parse_int(item->GetWindowText(), value)) {
    tell(parse_int_text);
    dx.Fail();
  }
}

void DDX_Text(data_exchange& dx, int id, unsigned& value) {
  dialog_item* item = required(dx, id, prepared_as::edit_control);
  if (item == nullptr) return;
  if (dx.m_bSaveAndValidate == FALSE) {
    item->SetWindowText(std::to_string(value));
  } else if (!parse_uint(item->GetWindowText(), value)) {
    tell(parse_uint_text);
    dx.Fail();
  }
}

void DDX_Text(data_exchange& dx, int id, std::string& value) {
  dialog_item* item = required(dx, id, prepared_as::edit_control);
  if (item == nullptr) return;
  if (dx.m_bSaveAndValidate == FALSE) {
    item->SetWindowText(value);
  } else {
    value = item->GetWindowText();
  }
}

void DDX_Check(data_exchange& dx, int id, int& value) {
  dialog_item* item = required(dx, id, prepared_as::control);
  if (item == nullptr) return;
  if (dx.m_bSaveAndValidate == FALSE) {
    item->SetCheck(value);
  } else {
    value = item->GetCheck();
  }
}

// The value is a position among the group's radio buttons, counted from 0. With the third of three
// checked, saving gives 2; with none checked it gives -1, and loading -1 clears them all.
void DDX_Radio(data_exchange& dx, int first_id, int& value) {
  if (required(dx, first_id, prepared_as::control) == nullptr) return;
  const auto& controls = dx.m_pDlgWnd->layout().controls;
  std::size_t at = 0;
  while (at < controls.size() && controls[at].id != first_id) ++at;
  if (dx.m_bSaveAndValidate != FALSE) value = -1;
  int button = 0;
  for (std::size_t i = at; i < controls.size(); ++i) {
    const control_template& c = controls[i];
    // The first control normally carries the group flag itself, so only a later one ends the
    // group.
    if (i != at && (c.flags & ctl::group) != 0) break;
    // Other controls between the buttons neither count nor end the group.
    if (c.kind != control_kind::radio_button) continue;
    dialog_item* radio = dx.m_pDlgWnd->GetDlgItem(c.id);
    if (radio != nullptr) {
      if (dx.m_bSaveAndValidate == FALSE) {
        radio->SetCheck(button == value ? BST_CHECKED : BST_UNCHECKED);
      } else if (radio->GetCheck() == BST_CHECKED) {
        value = button;
      }
    }
    // Counts a button even when its control was not found, so the later ones keep their template
    // positions.
    ++button;
  }
}

void DDX_Control(data_exchange& dx, int id, list_control& control) {
  dialog_item* item = required(dx, id, prepared_as::control);
  // Attaches in both directions. The kind is checked because the cast to QTableWidget is not.
  if (item != nullptr && item->kind() == control_kind::list_control) {
    control.attach(static_cast<QTableWidget*>(item->widget()));
  }
}

void DDV_MinMaxInt(data_exchange& dx, int value, int min_value, int max_value) {
  // Both bounds are allowed values. A member out of range is not reported while loading.
  if (dx.m_bSaveAndValidate != FALSE && (value < min_value || value > max_value)) {
    fail_min_max(dx, min_value, max_value);
  }
}

void DDV_MinMaxUInt(data_exchange& dx, unsigned value, unsigned min_value, unsigned max_value) {
  if (dx.m_bSaveAndValidate != FALSE && (value < min_value || value > max_value)) {
    fail_min_max(dx, min_value, max_value);
  }
}

void DDV_MaxChars(data_exchange& dx, const std::string& value, int n) {
  // Counts Qt's UTF-16 units, not the bytes of the string: an "é" is two bytes in UTF-8 but counts
  // as one.
  if (dx.m_bSaveAndValidate != FALSE && QString::fromStdString(value).size() > n) {
    tell(format_message(max_chars_text, {std::to_string(n)}));
    dx.Fail();
  }
  // Done when loading too, so typing is limited from the start. It applies to the control prepared
  // last, which must be the one that holds value.
  if (dx.last_control() != nullptr && dx.last_is_edit()) dx.last_control()->LimitText(n);
}

}  // namespace dlg
