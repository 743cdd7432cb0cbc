// Message boxes as Qt dialogs, for processes with a display.
#pragma once

#include <QMessageBox>

#include "platform/message_box.h"

namespace dlg {

// The Qt form of a box's style.
struct message_box_setup {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
  QMessageBox::StandardButton escape_button;  // NoButton: Qt's choice (No)
  QMessageBox::Icon icon;
};
message_box_setup setup_for(unsigned style);
int answer_for(QMessageBox::StandardButton button);

// Shows each box modally over the active window. Only the GUI thread shows
// dialogs; a box asked for on another thread gets its console form.
class qt_message_boxes : public plat::message_box_host {
 public:
  int show(const plat::message_box_request& request) override;
};

// Whether this process can show Qt dialogs: a QApplication on a platform
// with a screen the user sees (not offscreen or minimal) and a display.
bool has_display();

// Installs the Qt form when has_display(); otherwise the console form stays.
// Returns whether the Qt form was installed.
bool install_message_boxes();

}  // namespace dlg
