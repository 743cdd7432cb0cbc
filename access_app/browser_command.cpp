/*
 * Cuts a command line in place into tokens and builds from them the program and argument list of a
 * new process. make_browser_launch works on its own copy of the command, because
 * next_command_token writes zeros into the text it cuts; the position carries the progress from
 * one call to the next.
 */
#include "access_app/browser_command.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int FIRST_FORM_TOKENS = 20;
constexpr int SECOND_FORM_TOKENS = 18;
constexpr int PLACEHOLDERS_PER_TOKEN = 3;

}  // namespace

char* next_command_token(char* text, std::size_t* position) {
  std::size_t at = *position;
  while (text[at] == ' ' || text[at] == '\t') ++at;
  if (text[at] == '\0') {
    *position = at;
    return nullptr;
  }
  char* token = nullptr;
  std::size_t end = 0;
  if (text[at] == '"') {
    token = text + at + 1;
    end = at + 1;
    while (text[end] != '\0' && text[end] != '"') ++end;
  } else {
    token = text + at;
    end = at;
    while (text[end] != '\0' && text[end] != ' ' && text[end] != '\t') ++end;
  }
  // At the end of the text the position stays on the closing zero, so the next call finds it again
  // and returns null.
  if (text[end] == '\0') {
    *position = end;
  } else {
    text[end] = '\0';
    *position = end + 1;
  }
  return token;
}

void make_browser_launch(const char* command, const std::string& page, BrowserLaunch& launch) {
  char text[BROWSER_COMMAND_SIZE];
  std::snprintf(text, sizeof text, "%s", command);
  launch.arguments.clear();
  // Looked up before the cutting starts: the zero put after the first token would hide the rest
  // from strstr.
  const bool first_form = std::strstr(text, "%1") != nullptr;
  std::size_t position = 0;
  int tokens = 0;
  const int most = first_form ? FIRST_FORM_TOKENS : SECOND_FORM_TOKENS;
  for (char* token; tokens < most && (token = next_command_token(text, &position)) != nullptr; ++tokens) {
    std::string argument = token;
    if (tokens == 0) launch.program = argument;
    // The process gets its arguments one by one: the page is one argument
    // by itself, without the quotes that keep it whole in a command line.
    std::size_t at = 0;
    for (int filled = 0; filled < PLACEHOLDERS_PER_TOKEN && (at = argument.find("%1", at)) != std::string::npos;
         ++filled) {
      argument.replace(at, 2, page);
      // Moves past the inserted page, so a "%1" within the page's own path is left as it is.
      at += page.size();
    }
    if (first_form || tokens > 0) launch.arguments.push_back(argument);
  }
  if (!first_form) launch.arguments.push_back(page);
  launch.program_listed = first_form;
  launch.page_path = page;
}
