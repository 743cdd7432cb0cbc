// The registered open command of the browser (a registry value, so any
// text), cut into tokens and made into the browser's argument list.
#include <cstring>

#include "access_app/browser_command.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The command as the registry gives it: a text up to its zero.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const std::size_t length = std::strlen(text.data());
  std::size_t position = 0;
  std::size_t tokens = 0;
  for (char* token; (token = next_command_token(text.data(), &position)) != nullptr; ++tokens) {
    const auto at = static_cast<std::size_t>(token - text.data());
    fuzz::require(token >= text.data() && at <= length, "a token lies within the command");
    fuzz::require(position >= at && position <= length, "the position moves past the token");
    fuzz::require(at == 0 || token[-1] != '"' || std::strchr(token, '"') == nullptr, "a quoted token has no quote");
    fuzz::require(tokens < length, "every token takes a character");
  }
  fuzz::require(position <= length, "the end of the tokens is within the command");

  BrowserLaunch launch;
  const std::string command(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  make_browser_launch(command.c_str(), "Z:\\tmp\\kav-disc.htm", launch);
  const bool first_form = launch.program_listed;
  fuzz::require(launch.arguments.size() <= (first_form ? 20u : 18u), "at most 20 or 18 arguments");
  fuzz::require(first_form || (!launch.arguments.empty() && launch.arguments.back() == "Z:\\tmp\\kav-disc.htm"),
                "without %1 the page comes last");
  return 0;
}
