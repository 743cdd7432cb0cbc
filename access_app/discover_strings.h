// The unit access program's string table: its messages and the texts of
// its pages and refresh replies, and the title of its message boxes.
#pragma once

#include "dialogs/string_table.h"

inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_BAD_HOPS = 102;
inline constexpr int IDS_REGISTRY_WRITE = 103;
inline constexpr int IDS_NO_SERVERS = 104;
inline constexpr int IDS_NO_BROWSER = 105;
inline constexpr int IDS_CREATE_FILE = 106;
inline constexpr int IDS_START_BROWSER = 107;
inline constexpr int IDS_PORT_BUSY = 108;
inline constexpr int IDS_SOCKET_ERROR = 109;
inline constexpr int IDS_NO_PRINTERS = 110;
inline constexpr int IDS_OPEN_HELP = 111;
inline constexpr int IDS_WRITE_HELP = 112;
inline constexpr int IDS_PAGE_HEAD = 113;
inline constexpr int IDS_PAGE_TITLE = 114;
inline constexpr int IDS_IP_HEADING = 115;
inline constexpr int IDS_IPX_HEADING = 116;
inline constexpr int IDS_NONE_FOUND = 117;
inline constexpr int IDS_REFRESHING = 118;
inline constexpr int IDS_REFRESHED = 119;
inline constexpr int IDS_NO_HTML = 120;
inline constexpr int IDS_NO_HTML_CREATE = 121;
inline constexpr int IDS_OPEN_DATA_FILE = 122;
inline constexpr int IDS_CREATE_DATA_FILE = 123;
inline constexpr int IDS_DATA_FILE_LOCATION = 124;

// The texts of the ids above.
const dlg::string_table& discover_strings();

// Shows string `id` in a plain OK message box.
void discover_message(int id);

// The title of every message box of the program: its file name.
inline constexpr const char* DISCOVER_TITLE = "discover";
