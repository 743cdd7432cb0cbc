// The ".htm" file type of a new machine: HKEY_LOCAL_MACHINE\SOFTWARE\Classes
// \.htm names the type "htmlfile", whose Shell\Open\command starts the
// desktop's default browser on "%1". The browser runs with a profile of the
// machine's own (the folder "browser-profile" in the machine folder), so
// that it is a process of its own until its window closes instead of
// handing the page to a browser already running. qreg changes the command.
//
// Thread-safe: reads the environment and the file system afresh.
#pragma once

#include <string>

#include "platform/export.h"

namespace plat {

// The program of the desktop's default browser: the environment variable
// QUILLON_BROWSER when it is set (empty: no browser), else the program of the desktop
// entry that mimeapps.list names for text/html or x-scheme-handler/http
// (user, then system lists), else the first of chromium, google-chrome,
// firefox found on PATH. Empty when there is none.
PLAT_API std::string default_browser_program();

// The open command for `program` with the private profile folder `profile`:
// Chromium's and Chrome's user-data folder, Firefox's new instance on a
// profile; any other browser gets the page alone. Empty for an empty
// program.
PLAT_API std::string browser_open_command(const std::string& program, const std::string& profile);

}  // namespace plat
