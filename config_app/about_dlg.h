// The About box: the program's icon, name and version, and OK.
#pragma once

#include "dialogs/cdialog.h"

class CConfigAboutDlg : public dlg::CDialog {
 public:
  CConfigAboutDlg();
};
