// Reaching a program's About box as the user does: a right click on the
// dialog, the last item of its context menu.
#pragma once

#include <QPixmap>
#include <QStringList>
#include <string>

#include "dialogs/cdialog.h"

namespace dlg::testing {

// What the user saw on the way.
struct about_box_view {
  QStringList menu;  // the context menu's items
  std::string caption;
  std::string text;
  QPixmap icon;  // the picture beside the text
};

// From a run_modal script: opens `dialog`'s context menu, chooses its last
// item, reads the About box that opens and closes it with Enter.
about_box_view open_about_box(CDialog& dialog);

}  // namespace dlg::testing
