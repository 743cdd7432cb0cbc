// The configuration program's string table and the title of its message
// boxes.
#pragma once

#include <string>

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

// The text of a string; empty for an unknown id.
std::string load_string(int id);

// The text with %1 replaced by `argument`.
std::string format_string(int id, const std::string& argument);

// The title of every message box of the program: its file name without
// extension.
inline constexpr const char* KORRIN_TITLE = "Korrin";
