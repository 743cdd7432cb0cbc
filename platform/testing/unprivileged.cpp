/*
 * Prepares a copy of the bind helper with its capability, and hands a test machine to user nobody.
 * The helper's constructor stops at the first step that fails and leaves the reason in message_;
 * ready_ turns true only after setcap succeeded.
 */
#include "platform/testing/unprivileged.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/testing/program.h"

namespace plat::testing {

namespace fs = std::filesystem;

namespace {
constexpr const char* SETCAP = "/usr/sbin/setcap";
}

capable_bind_helper::capable_bind_helper(const std::string& folder) : path_(folder + "/quillon-portbind") {
  if (::geteuid() != 0 || !fs::exists(SETCAP)) {
    message_ = "needs root and setcap";
    return;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  // Without an overwrite option copy_file() fails when the target exists, so each helper needs a
  // folder without an earlier copy.
  if (error || !fs::copy_file(bin_dir() + "/quillon-portbind", path_, error)) {
    message_ = "cannot copy the bind helper to " + path_ + ": " + error.message();
    return;
  }
  struct statvfs filesystem {};
  if (::statvfs(folder.c_str(), &filesystem) != 0 || (filesystem.f_flag & ST_NOSUID) != 0) {
    message_ = folder + " is on a filesystem that ignores file capabilities";
    return;
  }
  const program_result granted = run_program({SETCAP, "cap_net_bind_service=+ep", path_});
  if (granted.exit_code != 0) {
    message_ = "no capability on " + path_ + ": " + granted.err;
    return;
  }
  ready_ = true;
}

bool give_machine_to_nobody(const temp_machine& machine, const std::string& kept) {
  // The iterator below does not list the root folder itself, so it is changed first.
  if (::chown(machine.root().c_str(), NOBODY, NOBODY) != 0) return false;
  for (auto entry = fs::recursive_directory_iterator(machine.root()); entry != fs::recursive_directory_iterator();
       ++entry) {
    // Paths are compared as text: `kept` must be spelled as machine.root() plus the rest, without
    // a trailing slash.
    if (entry->path() == kept) {
      entry.disable_recursion_pending();
    } else if (::lchown(entry->path().c_str(), NOBODY, NOBODY) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace plat::testing
