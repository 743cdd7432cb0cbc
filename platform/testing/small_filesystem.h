// A small file system of a test's own: a tmpfs mounted on a folder in a
// mount namespace private to the calling thread and the programs it starts,
// so a test can fill a disk without touching anyone else's, and the mount
// goes with the process however that ends. Unmounted with the object. Root
// only: a test skips when failure() tells why there is no mount.
#pragma once

#include <cstddef>
#include <string>

namespace plat::testing {

class small_filesystem {
 public:
  // Mounts a tmpfs of `bytes` (whole pages) on `folder`, made when missing.
  small_filesystem(const std::string& folder, std::size_t bytes);
  ~small_filesystem();
  small_filesystem(const small_filesystem&) = delete;
  small_filesystem& operator=(const small_filesystem&) = delete;

  // Empty once mounted; otherwise why it is not.
  const std::string& failure() const { return failure_; }
  const std::string& folder() const { return folder_; }

  // Writes a filler file until no byte more fits.
  void fill();

 private:
  std::string folder_;
  std::string failure_;
};

}  // namespace plat::testing
