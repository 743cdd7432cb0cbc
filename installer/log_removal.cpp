/*
 * Reads a whole install log, parses it, and walks its entries backwards twice: files, keys and
 * values first, then folders, with the log itself deleted between the two passes. One helper does
 * each removal, through the host's file system or the registry, and counts an absent item as
 * success. Nothing is touched until the whole text has parsed, so a single malformed line leaves
 * the machine as it was. A failed item does not stop the walk; it clears the flag that decides the
 * log's fate and the result.
 */
#include "installer/log_removal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "installer/install_log.h"
#include "platform/drives.h"
#include "platform/registry.h"

namespace install_log {
namespace {

namespace fs = std::filesystem;

void cannot(const char* program, const entry& e, const std::string& why) {
  std::fprintf(stderr, "%s: cannot remove %s: %s\n", program, line_of(e).c_str(), why.c_str());
}

// Removes one entry; true when it is gone (or was gone already).
bool remove(const char* program, const entry& e) {
  std::error_code error;
  switch (e.what) {
    case kind::file:
    case kind::folder: {
      const std::string host = plat::host_path(e.path);
      // A symbolic link is judged itself, not its target: a dangling link still counts as there,
      // and a link to a folder is removed under a file entry but refused under a folder entry.
      const fs::file_status status = fs::symlink_status(host, error);
      if (!fs::exists(status)) return true;
      if ((e.what == kind::folder) != fs::is_directory(status)) {
        cannot(program, e, e.what == kind::folder ? "not a folder" : "a folder, not a file");
        return false;
      }
      // Not recursive, so a folder still holding something the log does not list fails here and
      // stays.
      if (!fs::remove(host, error)) {
        cannot(program, e, error.message());
        return false;
      }
      break;
    }
    case kind::key: {
      const LONG result = plat::reg_delete_tree(plat::HKEY_LOCAL_MACHINE, e.path.c_str());
      if (result == static_cast<LONG>(plat::ERROR_FILE_NOT_FOUND)) return true;
      if (result != 0) {
        cannot(program, e, "registry error " + std::to_string(result));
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
      // The code comes from the open or from the delete, so this one test covers a missing key as
      // well as a missing value.
      if (result == static_cast<LONG>(plat::ERROR_FILE_NOT_FOUND)) return true;
      if (result != 0) {
        cannot(program, e, "registry error " + std::to_string(result));
        return false;
      }
      break;
    }
  }
  std::printf("removed %s\n", line_of(e).c_str());
  return true;
}

}  // namespace

removal remove_installation(const std::string& path, const char* program) {
  const std::string host = plat::host_path(path);
  std::error_code error;
  std::ifstream file;
  if (!host.empty() && fs::is_regular_file(host, error)) file.open(host, std::ios::binary);
  if (!file.is_open()) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
    return removal::unreadable;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();
  const auto entries = parse(text);
  if (!entries) {
    std::fprintf(stderr, "%s: %s is not an install log\n", program, path.c_str());
    return removal::unreadable;
  }

  bool all_gone = true;
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    // remove() stands left of && so that it runs even after an earlier failure; swapped, the first
    // failure would skip the remaining entries.
    if (it->what != kind::folder) all_gone = remove(program, *it) && all_gone;
  }
  // The log is kept while anything but folders stays, so that a second run
  // can finish the work; it may well lie in one of the folders.
  if (all_gone) {
    // False without an error means the log was already gone, for instance because it lists itself
    // as a file; that is no failure.
    if (fs::remove(host, error)) {
      std::printf("removed install log %s\n", path.c_str());
    } else if (error) {
      std::fprintf(stderr, "%s: cannot remove the install log %s: %s\n", program, path.c_str(),
                   error.message().c_str());
      all_gone = false;
    }
  }
  // Backwards, an inner folder goes before the one around it: with "folder /a" then "folder /a/b"
  // logged, /a/b is removed first and /a is then empty.
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    if (it->what == kind::folder) all_gone = remove(program, *it) && all_gone;
  }
  if (!all_gone) std::fprintf(stderr, "%s: some of the installation stays\n", program);
  return all_gone ? removal::gone : removal::stayed;
}

}  // namespace install_log
