// A small file system of a test's own: a tmpfs mounted on a folder in a
// mount namespace private to the calling thread and the programs it starts,
// so a test can fill a disk without touching anyone else's. Root only; a
// test skips when mounted() is false.
#pragma once

#include <cstddef>
#include <string>

namespace plat::testing {

class small_filesystem {
 public:
  // Mounts a tmpfs of `bytes` on `folder` (made when missing).
  small_filesystem(const std::string& folder, std::size_t bytes);
  ~small_filesystem();
  small_filesystem(const small_filesystem&) = delete;
  small_filesystem& operator=(const small_filesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& folder() const { return folder_; }

  // Writes a filler file until no byte more fits.
  void fill();

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace plat::testing
