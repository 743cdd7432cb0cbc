/*
 * Finds the desktop's default browser and builds the command that opens a page in it. The lookup
 * runs from mimeapps.list to a desktop entry, from its Exec line to a program name, and from that
 * name through PATH to a full path. An empty string passes the search on to the next source,
 * except that a QUILLON_BROWSER that is set settles the answer alone. No result is kept between
 * calls.
 */
#include "platform/browser_registration.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace plat {
namespace {

namespace fs = std::filesystem;

// A variable set to nothing counts as unset, so the fallback covers both cases.
std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Empty parts are dropped, so "a;;b;" gives a and b.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string home_folder(const char* name, const char* below_home) {
  return environment(name, environment("HOME", "/") + below_home);
}

// The desktop entry that a mimeapps.list names for the page types.
std::string default_entry() {
  std::vector<std::string> lists = {home_folder("XDG_CONFIG_HOME", "/.config") + "/mimeapps.list"};
  for (const std::string& folder : split(environment("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) {
    lists.push_back(folder + "/mimeapps.list");
  }
  for (const std::string& folder : split(environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) {
    lists.push_back(folder + "/applications/mimeapps.list");
  }
  for (const std::string& list : lists) {
    std::ifstream file(list);
    bool defaults = false;
    for (std::string line; std::getline(file, line);) {
      // Every group header sets the flag anew, so a text/html= line under [Added Associations] is
      // passed over.
      if (!line.empty() && line[0] == '[') defaults = line == "[Default Applications]";
      for (const char* type : {"text/html=", "x-scheme-handler/http="}) {
        if (defaults && line.rfind(type, 0) == 0) {
          const std::vector<std::string> entries = split(line.substr(std::string(type).size()), ';');
          if (!entries.empty()) return entries.front();
        }
      }
    }
  }
  return {};
}

// The program of a desktop entry's Exec line.
std::string entry_program(const std::string& entry) {
  std::vector<std::string> folders = {home_folder("XDG_DATA_HOME", "/.local/share")};
  for (const std::string& folder : split(environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) {
    folders.push_back(folder);
  }
  // Folders go from the user's to the system's, so a user's entry with an Exec program hides a
  // system entry of the same name.
  for (const std::string& folder : folders) {
    std::ifstream file(folder + "/applications/" + entry);
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("Exec=", 0) != 0) continue;
      // Only the first word counts: "firefox %u" gives "firefox".
      const std::vector<std::string> words = split(line.substr(5), ' ');
      if (!words.empty()) return words.front();
    }
  }
  return {};
}

// The program as a full path: found on PATH when it names none.
std::string on_path(const std::string& program) {
  // A name with a slash is returned as it stands, without a check that it exists.
  if (program.empty() || program.find('/') != std::string::npos) return program;
  for (const std::string& folder : split(environment("PATH", "/usr/bin:/bin"), ':')) {
    const std::string path = folder + "/" + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace

std::string default_browser_program() {
  // Calls getenv directly because environment() would treat an empty value as unset, while here it
  // means no browser.
  if (const char* named = std::getenv("QUILLON_BROWSER"); named != nullptr) return on_path(named);
  if (const std::string entry = default_entry(); !entry.empty()) {
    // An entry whose program is not found falls through to the known names.
    if (const std::string program = on_path(entry_program(entry)); !program.empty()) return program;
  }
  for (const char* program : {"chromium", "google-chrome", "firefox"}) {
    if (const std::string path = on_path(program); !path.empty()) return path;
  }
  return {};
}

std::string browser_open_command(const std::string& program, const std::string& profile) {
  if (program.empty()) return {};
  const std::string name = fs::path(program).filename().string();
  const std::string quoted = "\"" + program + "\"";
  // Matches chromium and google-chrome alike, by file name only, so a folder called chrome does
  // not count.
  if (name.find("chrom") != std::string::npos) {
    return quoted + " \"--user-data-dir=" + profile + "\" --no-first-run --no-default-browser-check \"%1\"";
  }
  if (name.find("firefox") != std::string::npos) {
    return quoted + " --new-instance --profile \"" + profile + "\" \"%1\"";
  }
  return quoted + " \"%1\"";
}

}  // namespace plat
