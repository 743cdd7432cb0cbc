#include "platform/drives.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include "platform/machine.h"

namespace plat {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char drive_letter(std::string_view path) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
}

// The host folder of a drive's root ("" for the host's own root); none for a
// drive the machine does not have.
bool drive_root(char drive, std::string* root) {
  if (drive == MACHINE_DRIVE) {
    *root = drive_c();
    return !root->empty();
  }
  if (drive == HOST_DRIVE) {
    root->clear();
    return true;
  }
  return false;
}

// Appends the names of `path` to `names`, resolving "." and ".." (which
// stops at the drive's root).
void add_names(std::string_view path, std::vector<std::string>* names) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view name = path.substr(at, end - at);
    if (name == "..") {
      if (!names->empty()) names->pop_back();
    } else if (!name.empty() && name != ".") {
      names->emplace_back(name);
    }
    at = end + 1;
  }
}

bool exists(const std::string& host) {
  struct stat info {};
  return ::lstat(host.c_str(), &info) == 0;
}

// The name in `folder` that equals `name` but for letter case; empty when
// there is none.
std::string name_in_any_case(const std::string& folder, const std::string& name) {
  std::string found;
  if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

// The host path of a drive's root and the names below it: the exact path
// when it is there, otherwise each missing name matched in any letter case
// as far as the folders go.
std::string resolve(const std::string& root, const std::vector<std::string>& names) {
  std::string host = root;
  for (const std::string& name : names) host += '/' + name;
  if (names.empty()) return root.empty() ? "/" : root;
  if (exists(host)) return host;
  host = root;
  bool matching = true;
  for (const std::string& name : names) {
    std::string candidate = host + '/' + name;
    if (matching && !exists(candidate)) {
      const std::string other = name_in_any_case(host, name);
      if (other.empty()) {
        matching = false;
      } else {
        candidate = host + '/' + other;
      }
    }
    host = std::move(candidate);
  }
  return host;
}

std::string host_form(std::string_view path) {
  std::string host(path);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

}  // namespace

bool is_drive_path(std::string_view text) { return has_drive(text) && text.size() >= 3 && is_separator(text[2]); }

std::string host_path(std::string_view path) {
  if (path.empty()) return {};
  if (path.front() == '/') return host_form(path);
  std::vector<std::string> names;
  char drive = 0;
  if (has_drive(path)) {
    drive = drive_letter(path);
    path.remove_prefix(2);
  }
  if (path.empty() || !is_separator(path.front())) {
    // Relative: to the current folder when it is on this drive, otherwise
    // to the drive's root.
    const std::string current = current_directory();
    if (!current.empty() && (drive == 0 || drive_letter(current) == drive)) {
      drive = drive_letter(current);
      add_names(std::string_view(current).substr(2), &names);
    }
  } else if (drive == 0) {
    const std::string current = current_directory();
    drive = current.empty() ? MACHINE_DRIVE : drive_letter(current);
  }
  if (drive == 0) drive = MACHINE_DRIVE;
  add_names(path, &names);
  std::string root;
  if (!drive_root(drive, &root)) return {};
  return resolve(root, names);
}

std::string drive_path(std::string_view host) {
  std::error_code error;
  fs::path whole = fs::absolute(fs::path(host), error).lexically_normal();
  if (error) return {};
  if (const fs::path real = fs::weakly_canonical(whole, error); !error) whole = real;
  std::string drive(1, HOST_DRIVE);
  fs::path below = whole.relative_path();
  if (const std::string c = drive_c(); !c.empty()) {
    const fs::path machine = fs::weakly_canonical(fs::absolute(c), error);
    const fs::path inside = whole.lexically_relative(machine);
    if (!error && !inside.empty() && *inside.begin() != "..") {
      drive[0] = MACHINE_DRIVE;
      below = inside == "." ? fs::path() : inside;
    }
  }
  std::string text = drive + ":";
  for (const fs::path& name : below) {
    if (name.empty()) continue;  // a trailing separator
    text += '\\';
    text += name.string();
  }
  if (text.size() == 2) text += '\\';
  return text;
}

std::string current_directory() {
  char folder[PATH_MAX];
  if (::getcwd(folder, sizeof folder) == nullptr) return {};
  return drive_path(folder);
}

std::vector<std::string> folder_entries(std::string_view folder) {
  std::vector<std::string> names;
  const std::string host = host_path(folder);
  if (host.empty()) return names;
  if (DIR* dir = ::opendir(host.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

bool path_exists(std::string_view path) {
  const std::string host = host_path(path);
  return !host.empty() && exists(host);
}

}  // namespace plat
