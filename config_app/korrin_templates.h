// The configuration program's dialogs as data: the About box (100), the
// Setup dialog (102) and the Printers dialog (130), their controls' ids and
// rectangles in dialog units, in tab order.
#pragma once

#include "dialogs/dialog_template.h"

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_SETUP = 102;
inline constexpr int IDD_PRINTERS = 130;
inline constexpr int IDR_MAINFRAME = 128;

// Setup dialog.
inline constexpr int IDC_MAX_HOPS = 1000;
inline constexpr int IDC_PORT_BASE = 1002;
inline constexpr int IDC_NAMING_SERIAL = 1003;
inline constexpr int IDC_NAMING_ADDRESS = 1004;
inline constexpr int IDC_NAMING_DNS = 1005;
inline constexpr int IDC_NAMING_UNIT = 1028;
inline constexpr int IDC_PRINTERS = 1016;

// Printers dialog.
inline constexpr int IDC_PRINTER_LIST = 1006;
inline constexpr int IDC_ADD = 1007;
inline constexpr int IDC_DELETE = 1008;
inline constexpr int IDC_OCTET1 = 1009;
inline constexpr int IDC_OCTET2 = 1010;
inline constexpr int IDC_OCTET3 = 1011;
inline constexpr int IDC_OCTET4 = 1012;
inline constexpr int IDC_NAME = 1013;
inline constexpr int IDC_DESCRIPTION = 1014;
inline constexpr int IDC_PORT = 1015;
inline constexpr int IDC_FIND = 1029;
inline constexpr int IDC_CLEAR = 1030;
inline constexpr int IDC_SELECT = 1031;
inline constexpr int IDC_PERMANENT = 1032;

const dlg::dialog_template& about_template();
const dlg::dialog_template& setup_template();
const dlg::dialog_template& printers_template();
