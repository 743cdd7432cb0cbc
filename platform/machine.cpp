/*
 * Derives the machine's host paths from the environment on each call, making the folders as it
 * goes. An empty string stands for failure and is passed on from default_root() through
 * machine_root() to drive_c() and registry_file().
 */
#include "platform/machine.h"

#include <cstdlib>
#include <system_error>

#include "platform/host_files.h"

namespace plat {

namespace {

std::string default_root() {
  // A variable set to empty text counts as not set.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    return std::string(state) + "/quillon/machine";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/quillon/machine";
  }
  return {};
}

}  // namespace

std::string ensure_folder(std::string path) {
  if (path.empty()) return path;
  return make_folders(path) ? std::string() : path;
}

std::string machine_identity() {
  std::string identity;
  // The variables machine_root() and default_root() read.
  for (const char* variable : {"QUILLON_ROOT", "XDG_STATE_HOME", "HOME"}) {
    const char* value = std::getenv(variable);
    identity += value != nullptr ? value : "";
    // The zero byte ends each value, so the same text in a different variable gives a different
    // identity.
    identity += '\0';
  }
  return identity;
}

std::string machine_root() {
  const char* named = std::getenv("QUILLON_ROOT");
  return ensure_folder(named != nullptr && *named != '\0' ? std::string(named) : default_root());
}

std::string drive_c() {
  const std::string root = machine_root();
  return root.empty() ? root : ensure_folder(root + "/C");
}

std::string registry_file() {
  // Without this check an empty root would give "/registry.db", a path at the top of the host's
  // file system.
  const std::string root = machine_root();
  return root.empty() ? root : root + "/registry.db";
}

std::string path_join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '\\';
  path += name;
  return path;
}

}  // namespace plat
