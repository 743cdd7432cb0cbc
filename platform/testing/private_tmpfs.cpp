/*
 * Gives the process a mount namespace of its own, then mounts a tmpfs of limited size in it. A
 * step that fails leaves its reason in failure_ and ends the constructor. folder_ is set last, so
 * the destructor unmounts only what was really mounted.
 */
#include "platform/testing/private_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace plat::testing {
namespace {

std::string cause(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

private_tmpfs::private_tmpfs(const std::string& folder, std::size_t bytes) {
  if (::geteuid() != 0) {
    failure_ = "a mount needs root";
    return;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    failure_ = cause("unshare(CLONE_NEWNS)");
    return;
  }
  // Mounts of a namespace still shared with the host would show there too.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    failure_ = cause("making / private");
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    failure_ = cause(("mounting a tmpfs on " + folder).c_str());
    return;
  }
  folder_ = folder;
}

private_tmpfs::~private_tmpfs() {
  // MNT_DETACH takes the mount out of the tree even while a file in it is still open.
  if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace plat::testing
