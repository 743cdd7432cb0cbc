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

std::string cause(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

small_filesystem::small_filesystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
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

void small_filesystem::fill() {
  const unique_fd fd(::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) return;
  const std::vector<char> block(4096, 'f');
  while (::write(fd.get(), block.data(), block.size()) > 0) {
  }
  while (::write(fd.get(), block.data(), 1) > 0) {
  }
}

}  // namespace plat::testing
