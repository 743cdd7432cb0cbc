// The unit access program's dialogs as data: the About box (100), the Setup
// dialog (102) and the search progress box (129), their controls' ids and
// rectangles in dialog units, in tab order.
#pragma once

#include "dialogs/dialog_template.h"

inline constexpr int IDD_KAV_ABOUT = 100;
inline constexpr int IDD_KAV_SETUP = 102;
inline constexpr int IDD_KAV_SEARCHING = 129;
inline constexpr int IDR_KAV_ICON = 128;

// Setup dialog.
inline constexpr int IDC_HOPS = 1000;
inline constexpr int IDC_IPX_SEARCH = 1012;
inline constexpr int IDC_IP_SEARCH = 1013;

const dlg::dialog_template& kav_about_template();
const dlg::dialog_template& kav_setup_template();
const dlg::dialog_template& kav_searching_template();
