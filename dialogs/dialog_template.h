// A dialog as data: the caption, size and controls that a resource script
// would declare, in dialog units. A program keeps one template per dialog
// (usually a static const) and hands it to a CDialog.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace dlg {

using plat::IDCANCEL;
using plat::IDOK;

// Command ids with a meaning of their own.
inline constexpr int IDC_STATIC = -1;  // a control the program never reaches
inline constexpr int IDHELP = 9;       // the Help button
inline constexpr int ID_HELP = 57670;  // the help command (F1)

// A rectangle in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height.
struct dialog_rect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

enum class control_kind {
  static_text,
  group_box,
  push_button,
  default_push_button,
  edit,
  check_box,
  radio_button,
  list_control,  // a list in report view: columns with a header
  icon,
};

// Style flags of a control, combined with |.
namespace ctl {
inline constexpr unsigned tab_stop = 0x1;      // Tab stops here
inline constexpr unsigned group = 0x2;         // starts a group (radio buttons)
inline constexpr unsigned disabled = 0x4;
inline constexpr unsigned hidden = 0x8;
inline constexpr unsigned read_only = 0x10;    // edit
inline constexpr unsigned number_only = 0x20;  // edit: digits only
inline constexpr unsigned multiline = 0x40;    // edit
inline constexpr unsigned password = 0x80;     // edit
inline constexpr unsigned center = 0x100;      // static text, edit
inline constexpr unsigned right = 0x200;       // static text, edit
inline constexpr unsigned single_select = 0x400;  // list control
}  // namespace ctl

struct control_template {
  int id = IDC_STATIC;
  control_kind kind = control_kind::static_text;
  std::string text;  // '&' marks the mnemonic, "&&" is a plain '&'
  dialog_rect rect;
  unsigned flags = 0;
};

struct dialog_template {
  int id = 0;  // also the dialog's help context
  std::string caption;
  dialog_rect rect;  // x and y are not used: a dialog opens centred
  std::string font_name = "MS Sans Serif";
  int font_size = 8;
  std::vector<control_template> controls;
};

}  // namespace dlg
