// The unit list page kav-disc.htm and the help page kavhelp.htm beside it,
// in the root folder of the machine's current drive, and the page state
// shared by the start-up, the refresh search and the browser wait.
//
// Threads: page_path and help_path are written at start-up before any other
// thread runs and only read afterwards (the refresh search rewrites the
// page file at the same path). The unit lists are read here; the caller
// keeps them still (unit_lists_lock).
#pragma once

#include <string>

// The paths of the pages (drive paths); empty until made.
extern std::string page_path;
extern std::string help_path;

// The root folder of the current drive ("C:\"). A program started from a
// host folder has its current folder on the host drive, whose root is not
// the machine's: the machine's own drive is taken then.
std::string page_root();

// The file of the gateway's page called `name`: the help page for
// HELP_PAGE_NAME, else the list page (see local_pages.h).
std::string page_file(const char* name);

// Copies kavhelp.htm of the current folder to `target`; failures are told
// to the user and the run goes on.
void copy_help_page(const std::string& target);

// Writes the list page: 1, or -1 when the file cannot be created (message
// 106). Its links lead to the gateway of this machine: the refresh, the
// help page and the IPX units. Every text of a unit is HTML-escaped; an IPX
// unit whose name is not fit for a link (html_text.h) is listed by its
// name without one. Ends the process with exit code 1 when the machine's
// own address cannot be found.
int write_list_page(const std::string& path, int ip_count, int ipx_count);

// Whether make_pages copies the help page beside the list page (at the
// program's start) or keeps the one there (a refresh).
enum class help_page { copy, keep };

// Sets the page paths (and copies the help page with help_page::copy) and
// writes the list page: 0, or -1 when it failed (the help page is then
// removed).
int make_pages(int ip_count, int ipx_count, help_page help);
