// The user's web browser: found through the ".htm" file-type registration,
// started on the list page, and waited for by a thread of its own that
// removes the pages and ends the program when the browser exits.
//
// Threads: launch_browser runs on the main thread at start-up and fills
// browser_launch before the wait thread starts; the wait thread only reads
// it.
#pragma once

#include <string>

#include "access_app/browser_command.h"

extern BrowserLaunch browser_launch;

// Starts the wait thread on the browser of the ".htm" registration: 1, or
// -1 when no browser is registered (message 105; the list page is removed).
int launch_browser(const std::string& page, const std::string& help);

// Starts the browser, waits for its end and removes both pages; message 107
// when it cannot be started.
void run_browser(const BrowserLaunch& launch);

// The help command of the Setup dialog: opens the help page of the
// program's folder (the current folder) in the registered browser without
// waiting for it. Message 105 when no browser is registered, 107 when it
// cannot be started.
void show_help_page(int help_context);

// run_browser, then the end of the whole program with exit code 1.
[[noreturn]] void browser_wait_thread(const BrowserLaunch* launch);
