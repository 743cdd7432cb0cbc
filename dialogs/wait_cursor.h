// The wait cursor over the whole application for one scope (nothing happens
// without a GUI application).
#pragma once

namespace dlg {

class wait_cursor {
 public:
  wait_cursor();
  ~wait_cursor();
  wait_cursor(const wait_cursor&) = delete;
  wait_cursor& operator=(const wait_cursor&) = delete;

 private:
  bool shown_;
};

using CWaitCursor = wait_cursor;

}  // namespace dlg
