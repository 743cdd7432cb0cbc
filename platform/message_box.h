// Message boxes: the one way the programs tell the user something or ask a
// yes/no question. Where a box goes is chosen per process: a real dialog
// (the dialog layer installs it when a display is there), the console form
// (the text on stderr, answered with the box's default button) for runs
// without a display, or a scripted form in tests.
//
// Thread-safe: the host is swapped and used under one lock; a box blocks the
// thread that shows it.
#pragma once

#include <string>

#include "platform/export.h"

namespace plat {

// Buttons, icons and the default button, combined in a style.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct message_box_request {
  std::string text;
  std::string caption;
  unsigned style = MB_OK;
};

class message_box_host {
 public:
  virtual ~message_box_host() = default;
  // Shows the box and returns the button the user chose.
  virtual int show(const message_box_request& request) = 0;
};

// The answer a box gives when nobody can be asked: its default button.
PLAT_API int default_answer(unsigned style);

// Shows a box through the process's host and returns the answer.
PLAT_API int message_box(const std::string& text, const std::string& caption, unsigned style);

// Installs a host (not owned; it must outlive its use); null goes back to
// the console form.
PLAT_API void set_message_box_host(message_box_host* host);

// The console form: "caption: text" on stderr, then the default answer.
class PLAT_API console_message_boxes : public message_box_host {
 public:
  int show(const message_box_request& request) override;
};

}  // namespace plat
