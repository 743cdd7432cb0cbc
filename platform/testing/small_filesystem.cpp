/*
 * Both classes first move the calling thread into a private mount namespace, then make their mount
 * there. failure_ carries the outcome: while it is empty the mount exists and the destructor
 * removes it, otherwise the destructor leaves the folder alone. Each object makes a new namespace,
 * which starts with a copy of the mounts seen before it.
 */
#include "platform/testing/small_filesystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/unique_descriptor.h"

namespace plat::testing {
namespace {

// Reads errno, so it has to be called before another system call can change it.
std::string cause(const std::string& what) { return what + ": " + std::strerror(errno); }

// Moves the calling thread into a mount namespace of its own; why it cannot,
// or nothing.
std::string own_mount_namespace() {
  if (::geteuid() != 0) return "a mount needs root";
  if (::unshare(CLONE_NEWNS) != 0) return cause("unshare(CLONE_NEWNS)");
  // Mounts of a namespace still shared with the host would show there too.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return cause("making / private");
  return {};
}

}  // namespace

small_filesystem::small_filesystem(const std::string& folder, std::size_t bytes)
    : folder_(folder), failure_(own_mount_namespace()) {
  if (!failure_.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    failure_ = cause("mounting a tmpfs on " + folder_);
  }
}

small_filesystem::~small_filesystem() {
  if (failure_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

read_only_folder::read_only_folder(const std::string& folder) : folder_(folder), failure_(own_mount_namespace()) {
  if (!failure_.empty()) return;
  if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    failure_ = cause("binding " + folder_ + " on itself");
    return;
  }
  // A bind mount takes its flags only when mounted again.
  if (::mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    // The reason is taken before umount2 can change errno. The bind mount is undone here because
    // the destructor skips an object with a failure.
    failure_ = cause("making " + folder_ + " read-only");
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
}

read_only_folder::~read_only_folder() {
  if (failure_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

// Call it only while failure() is empty: without the mount, the filler would go to whatever disk
// holds the folder.
void small_filesystem::fill() {
  const unique_fd fd(::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) return;
  const std::vector<char> block(4096, 'f');
  while (::write(fd.get(), block.data(), block.size()) > 0) {
  }
  // When not even part of a block goes in, single bytes make sure that no room is left.
  while (::write(fd.get(), block.data(), 1) > 0) {
  }
}

}  // namespace plat::testing
