// The configuration program's string table and the title of its message
// boxes.
#pragma once

#include <string>

#include "common/list_file.h"
#include "dialogs/string_table.h"

inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_HOPS_RANGE = 103;
inline constexpr int IDS_PORT_RANGE = 104;
inline constexpr int IDS_NO_INSTALL_LOG = 105;
inline constexpr int IDS_NO_UNINSTALL_UTILITY = 106;
inline constexpr int IDS_OPEN_FILE_FAILED = 108;
inline constexpr int IDS_NAME_HAS_BLANK = 110;
inline constexpr int IDS_UNIT_ALREADY_LISTED = 111;
inline constexpr int IDS_INCOMPATIBLE_LIST_FILE = 112;
inline constexpr int IDS_NO_UNIT_NAME = 113;
inline constexpr int IDS_OCTET_RANGE = 114;
inline constexpr int IDS_REBOOT = 115;
inline constexpr int IDS_WRITE_FILE_FAILED = 116;
inline constexpr int IDS_NAME_HAS_SEPARATOR = 117;
inline constexpr int IDS_NAME_TOO_LONG = 118;
inline constexpr int IDS_DESCRIPTION_HAS_SEPARATOR = 119;
inline constexpr int IDS_DESCRIPTION_TOO_LONG = 120;

// The texts of the ids above.
const dlg::string_table& korrin_strings();

// What the user is told when the list file at `path` could not be
// replaced: which step failed, with the path, and the cause in words with
// its code.
std::string list_write_message(const list_write_result& result, const std::string& path);

// The title of every message box of the program: its file name without
// extension.
inline constexpr const char* KORRIN_TITLE = "Korrin";
