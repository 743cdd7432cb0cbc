// uninst: removes what an installation made, as its install log lists it,
// and then the log itself.
//
//   uninst -f"<install folder>\<log>.isu"
//
// Paths are drive paths of the machine or host paths (drives.h).
// The quotes are part of the argument, as the product writes it; an argument
// without them is taken as well. Entries go in reverse order, the folders
// after everything else (a folder is removed only when it is empty); entries
// already gone are passed over. When anything else stays, so does the log,
// for another run.
//
// Exit code: 0 when everything listed is gone, 1 when something stays, 2 for
// a bad argument or a log that cannot be read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "installer/install_log.h"
#include "platform/drives.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using install_log::entry;
using install_log::kind;

constexpr int GONE = 0;
constexpr int STAYED = 1;
constexpr int BAD = 2;

// The log's path from "-f<path>" or "-f\"<path>\"".
std::optional<std::string> log_path(std::string_view argument) {
  if (argument.size() < 3 || argument[0] != '-' || (argument[1] != 'f' && argument[1] != 'F')) return std::nullopt;
  std::string_view path = argument.substr(2);
  const bool opens = path.front() == '"';
  const bool closes = path.size() >= 2 && path.back() == '"';
  if (opens != closes) return std::nullopt;
  if (opens) path = path.substr(1, path.size() - 2);
  if (path.empty() || path.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

void cannot(const entry& e, const std::string& why) {
  std::fprintf(stderr, "uninst: cannot remove %s: %s\n", install_log::line_of(e).c_str(), why.c_str());
}

// Removes one entry; true when it is gone (or was gone already).
bool remove(const entry& e) {
  std::error_code error;
  switch (e.what) {
    case kind::file:
    case kind::folder: {
      const std::string host = plat::host_path(e.path);
      const fs::file_status status = fs::symlink_status(host, error);
      if (!fs::exists(status)) return true;
      if ((e.what == kind::folder) != fs::is_directory(status)) {
        cannot(e, e.what == kind::folder ? "not a folder" : "a folder, not a file");
        return false;
      }
      if (!fs::remove(host, error)) {
        cannot(e, error.message());
        return false;
      }
      break;
    }
    case kind::key: {
      const LONG result = plat::reg_delete_tree(plat::HKEY_LOCAL_MACHINE, e.path.c_str());
      if (result == static_cast<LONG>(plat::ERROR_FILE_NOT_FOUND)) return true;
      if (result != 0) {
        cannot(e, "registry error " + std::to_string(result));
        return false;
      }
      break;
    }
    case kind::value: {
      plat::reg_key key = 0;
      LONG result = plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, e.path.c_str(), plat::KEY_ALL_ACCESS, &key);
      if (result == 0) {
        result = plat::reg_delete_value(key, e.name.c_str());
        plat::reg_close_key(key);
      }
      if (result == static_cast<LONG>(plat::ERROR_FILE_NOT_FOUND)) return true;
      if (result != 0) {
        cannot(e, "registry error " + std::to_string(result));
        return false;
      }
      break;
    }
  }
  std::printf("removed %s\n", install_log::line_of(e).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> path = argc == 2 ? log_path(argv[1]) : std::nullopt;
  if (!path) {
    std::fputs("usage: uninst -f\"INSTALL-LOG\"\n", stderr);
    return BAD;
  }
  const std::string host = plat::host_path(*path);
  std::error_code error;
  std::ifstream file;
  if (!host.empty() && fs::is_regular_file(host, error)) file.open(host, std::ios::binary);
  if (!file.is_open()) {
    std::fprintf(stderr, "uninst: cannot read %s\n", path->c_str());
    return BAD;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();
  const auto entries = install_log::parse(text);
  if (!entries) {
    std::fprintf(stderr, "uninst: %s is not an install log\n", path->c_str());
    return BAD;
  }

  bool all_gone = true;
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    if (it->what != kind::folder) all_gone = remove(*it) && all_gone;
  }
  // The log is kept while anything but folders stays, so that a second run
  // can finish the work; it may well lie in one of the folders.
  if (all_gone) {
    if (fs::remove(host, error)) {
      std::printf("removed install log %s\n", path->c_str());
    } else if (error) {
      std::fprintf(stderr, "uninst: cannot remove the install log %s: %s\n", path->c_str(), error.message().c_str());
      all_gone = false;
    }
  }
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    if (it->what == kind::folder) all_gone = remove(*it) && all_gone;
  }
  if (!all_gone) std::fputs("uninst: some of the installation stays\n", stderr);
  return all_gone ? GONE : STAYED;
}
