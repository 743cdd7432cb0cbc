// The configuration program's string table and the title of its message
// boxes.
#pragma once

#include <string>

inline constexpr int IDS_NO_INSTALL_LOG = 105;
inline constexpr int IDS_NO_UNINSTALL_UTILITY = 106;
inline constexpr int IDS_OPEN_FILE_FAILED = 108;

// The text of a string; empty for an unknown id.
std::string load_string(int id);

// The text with %1 replaced by `argument`.
std::string format_string(int id, const std::string& argument);

// The title of every message box of the program: its file name without
// extension.
inline constexpr const char* KORRIN_TITLE = "Korrin";
