// A browser's registered open command made into the program and argument
// list of the process that shows a page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest open command taken, with its zero.
inline constexpr int BROWSER_COMMAND_SIZE = 300;

struct BrowserLaunch {
  std::string program;                 // the browser's program path
  std::vector<std::string> arguments;  // as handed to the new process
  bool program_listed = false;         // whether arguments start with the program
  std::string page_path;
  std::string help_path;
};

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
