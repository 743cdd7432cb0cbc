// A small file system of a test's own: a tmpfs of a given size mounted on a
// folder in a mount namespace that only this process (and the programs it
// starts) lives in, so no other process sees it and it goes with the process
// however that ends. Unmounted with the object. Needs root; the mount
// namespace stays the process's own.
#pragma once

#include <cstddef>
#include <string>

namespace plat::testing {

class private_tmpfs {
 public:
  // Mounts a tmpfs of `bytes` (whole pages) on `folder`, made if missing.
  private_tmpfs(const std::string& folder, std::size_t bytes);
  ~private_tmpfs();
  private_tmpfs(const private_tmpfs&) = delete;
  private_tmpfs& operator=(const private_tmpfs&) = delete;

  // Empty once mounted; otherwise why it is not (for a test to skip on).
  const std::string& failure() const { return failure_; }

 private:
  std::string folder_;
  std::string failure_;
};

}  // namespace plat::testing
