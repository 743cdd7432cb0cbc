// The install log: what an installation made, one entry a line (CR LF), in
// the order it was made, after a first line naming the form. Paths of files
// and folders are whole drive paths of the machine (drives.h); host paths,
// as earlier logs hold them, are taken as well.
//
//   IP-Quillon install log 1
//   folder <path>               a folder the installation created
//   file <path>                 a file it put there
//   key <path below HKLM>       a registry key tree it made
//   value <key path>|<name>     a value it wrote (cut at the first bar)
//
// An installation lists each item just before it makes it, so an entry may
// name something it was stopped before making. uninst removes the entries in
// reverse order, the folders last, and passes over those already gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace install_log {

inline constexpr std::string_view HEADER = "IP-Quillon install log 1";

enum class kind { file, folder, key, value };

struct entry {
  kind what;
  std::string path;  // file or folder path, or key path
  std::string name;  // the value's name (value entries only)
};

inline std::string_view kind_word(kind what) {
  switch (what) {
    case kind::file: return "file";
    case kind::folder: return "folder";
    case kind::key: return "key";
    case kind::value: return "value";
  }
  return "";
}

inline std::string line_of(const entry& e) {
  std::string line(kind_word(e.what));
  line += ' ';
  line += e.path;
  if (e.what == kind::value) line += '|' + e.name;
  return line;
}

// The whole log's text.
inline std::string text_of(const std::vector<entry>& entries) {
  std::string text(HEADER);
  text += "\r\n";
  for (const entry& e : entries) text += line_of(e) + "\r\n";
  return text;
}

// The entries of a log's text; nothing when the text is no install log of
// this form or a line is not understood. Empty lines are passed over; a line
// may end in CR LF or LF alone.
// A key path names a key below HKEY_LOCAL_MACHINE, never the root itself.
inline bool sound_key_path(std::string_view path) {
  return !path.empty() && path.front() != '\\' && path.back() != '\\' &&
         path.find("\\\\") == std::string_view::npos;
}

inline std::optional<std::vector<entry>> parse(std::string_view text) {
  std::vector<entry> entries;
  bool header = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      if (line != HEADER) return std::nullopt;
      header = false;
      continue;
    }
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 == line.size()) return std::nullopt;
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    entry e{kind::file, std::string(rest), {}};
    if (word == "file") {
      e.what = kind::file;
    } else if (word == "folder") {
      e.what = kind::folder;
    } else if (word == "key") {
      e.what = kind::key;
    } else if (word == "value") {
      const std::size_t bar = rest.find('|');
      if (bar == std::string_view::npos || bar == 0) return std::nullopt;
      e = {kind::value, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
    } else {
      return std::nullopt;
    }
    if ((e.what == kind::key || e.what == kind::value) && !sound_key_path(e.path)) return std::nullopt;
    if ((e.what == kind::file || e.what == kind::folder) && e.path.front() != '/' && !plat::is_drive_path(e.path)) {
      return std::nullopt;
    }
    entries.push_back(std::move(e));
  }
  if (header) return std::nullopt;
  return entries;
}

}  // namespace install_log
