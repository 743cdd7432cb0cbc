// Dialog data exchange: DoDataExchange lists, control by control, how a
// member of the dialog class and a control trade values, and which checks a
// value must pass when the user's input is saved. A failed exchange tells
// the user with the framework's own message, puts the focus on the control
// and stops the exchange (UpdateData returns FALSE).
#pragma once

#include <string>

#include "dialogs/control_host.h"
#include "dialogs/list_control.h"
#include "platform/win_types.h"

namespace dlg {

class dialog_item;

// What a failed exchange throws; UpdateData catches it.
struct exchange_failure {};

inline constexpr const char* parse_int_text = "Please enter an integer.";
inline constexpr const char* parse_uint_text = "Please enter a positive integer.";
inline constexpr const char* int_range_text = "Please enter an integer between %1 and %2.";
inline constexpr const char* max_chars_text = "Please enter no more than %1 characters.";

class data_exchange {
 public:
  data_exchange(control_host& dialog, BOOL save_and_validate)
      : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(&dialog) {}

  BOOL m_bSaveAndValidate;  // TRUE: controls to members, with validation
  control_host* m_pDlgWnd;

  // Makes the control the one the following checks are about; null when
  // the dialog has no control with that id.
  dialog_item* PrepareCtrl(int id);
  dialog_item* PrepareEditCtrl(int id);
  // Tells nothing: focuses the last prepared control (all its text
  // selected when it is an edit) and throws exchange_failure.
  [[noreturn]] void Fail();

  // The last prepared control, and whether it is an edit.
  dialog_item* last_control() const { return last_; }
  bool last_is_edit() const { return last_is_edit_; }

 private:
  dialog_item* last_ = nullptr;
  bool last_is_edit_ = false;
};

using CDataExchange = data_exchange;

// Parses text as the framework reads a number from an edit: blanks around
// it, an optional sign, decimal digits, nothing else, within the type.
bool parse_int(const std::string& text, int& value);
bool parse_uint(const std::string& text, unsigned& value);

void DDX_Text(data_exchange& dx, int id, int& value);
void DDX_Text(data_exchange& dx, int id, unsigned& value);
void DDX_Text(data_exchange& dx, int id, std::string& value);
// BST_UNCHECKED or BST_CHECKED.
void DDX_Check(data_exchange& dx, int id, int& value);
// The index of the checked radio button in the group that starts at
// first_id (-1: none).
void DDX_Radio(data_exchange& dx, int first_id, int& value);
// Attaches a list control handle to the control.
void DDX_Control(data_exchange& dx, int id, list_control& control);

// Checks on the value just exchanged, run when saving.
void DDV_MinMaxInt(data_exchange& dx, int value, int min_value, int max_value);
void DDV_MinMaxUInt(data_exchange& dx, unsigned value, unsigned min_value, unsigned max_value);
// Also limits the edit to n characters.
void DDV_MaxChars(data_exchange& dx, const std::string& value, int n);

}  // namespace dlg
