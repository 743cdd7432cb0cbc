// The user's web browser: found through the ".htm" file-type registration,
// started on the list page, and waited for by a thread of its own that
// removes the pages and ends the program when the browser exits.
//
// Threads: launch_browser runs on the main thread at start-up and fills
// browser_launch before the wait thread starts; the wait thread only reads
// it.
#pragma once

#include <string>
#include <vector>

struct BrowserLaunch {
  std::string program;                 // the browser's program path
  std::vector<std::string> arguments;  // as handed to the new process
  bool program_listed = false;         // whether arguments start with the program
  std::string page_path;
  std::string help_path;
};

extern BrowserLaunch browser_launch;

// The next token of `text` from `*position`: blanks and tabs skipped, a
// token in double quotes runs to the next double quote (quotes left out),
// any other to the next blank or tab. The character that ends the token is
// overwritten with a zero and the position moves past it. Null at the end.
char* next_command_token(char* text, std::size_t* position);

// Fills `launch` from a registered open command for the page at `page`:
// with "%1" in the command each token is one argument with "%1" standing
// for the page (the program's token first, at most 20 tokens); without it,
// the tokens after the program's (at most 18 in all) and then the page.
void make_browser_launch(const char* command, const std::string& page, BrowserLaunch& launch);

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
