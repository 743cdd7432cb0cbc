/*
 * Hands the dialog base class the template from about_template().
 */
#include "config_app/about_dlg.h"

#include "config_app/korrin_templates.h"

CConfigAboutDlg::CConfigAboutDlg() : CDialog(about_template()) {}
