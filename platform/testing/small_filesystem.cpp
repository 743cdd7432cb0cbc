#include "platform/testing/small_filesystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace plat::testing {

small_filesystem::small_filesystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  // A namespace of this thread's own, whose mounts never reach the host's.
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

small_filesystem::~small_filesystem() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void small_filesystem::fill() {
  const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

}  // namespace plat::testing
