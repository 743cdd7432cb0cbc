/*
 * Turns a box request into an answer through one process-wide host, swapped and called under the
 * same mutex, with the console form in place until another is installed.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace plat {
namespace {

std::mutex host_guard;  // guards `host`
console_message_boxes console_form;
message_box_host* host = &console_form;

}  // namespace

int default_answer(unsigned style) {
  const unsigned buttons = style & 0xF;
  // Zero-based place of the default button: 0x104 (MB_YESNO | MB_DEFBUTTON2) gives 1, so IDNO.
  // With both bits set, MB_DEFBUTTON2 wins.
  const int second = (style & MB_DEFBUTTON2) != 0 ? 1 : (style & MB_DEFBUTTON3) != 0 ? 2 : 0;
  switch (buttons) {
    case MB_OKCANCEL: return second == 0 ? IDOK : IDCANCEL;
    case MB_YESNO: return second == 0 ? IDYES : IDNO;
    case MB_YESNOCANCEL: return second == 0 ? IDYES : second == 1 ? IDNO : IDCANCEL;
    default: return IDOK;
  }
}

int message_box(const std::string& text, const std::string& caption, unsigned style) {
  // Held until show returns, so a host must not call message_box or set_message_box_host from it:
  // the mutex is not recursive.
  std::lock_guard lock(host_guard);
  return host->show(message_box_request{text, caption, style});
}

void set_message_box_host(message_box_host* replacement) {
  std::lock_guard lock(host_guard);
  host = replacement != nullptr ? replacement : &console_form;
}

int console_message_boxes::show(const message_box_request& request) {
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  return default_answer(request.style);
}

}  // namespace plat
