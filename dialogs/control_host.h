// What a data exchange needs of the dialog whose controls it trades values
// with: its controls by id, the focus, and its template. The dialog is the
// one implementation; the exchange knows it only through this face.
//
// GUI thread only.
#pragma once

#include "dialogs/dialog_template.h"

namespace dlg {

class dialog_item;

class control_host {
 public:
  // Null when there is no control with that id (or no window).
  virtual dialog_item* GetDlgItem(int id) = 0;
  virtual void GotoDlgCtrl(dialog_item* item) = 0;
  virtual const dialog_template& layout() const = 0;

 protected:
  ~control_host() = default;
};

}  // namespace dlg
