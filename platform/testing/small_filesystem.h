// Mounts of a test's own, in a mount namespace private to the calling thread
// and the programs it starts, so that a test can fill a disk or make a folder
// read-only without touching anyone else's, and the mount goes with the
// process however that ends. Unmounted with the object. Root only: a test
// skips when failure() tells why there is no mount.
//
// small_filesystem: a tmpfs mounted on a folder.
// read_only_folder: a folder mounted on itself read-only, so that even root
// cannot write in it.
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

class read_only_folder {
 public:
  // `folder` must exist.
  explicit read_only_folder(const std::string& folder);
  ~read_only_folder();
  read_only_folder(const read_only_folder&) = delete;
  read_only_folder& operator=(const read_only_folder&) = delete;

  // Empty once mounted; otherwise why it is not.
  const std::string& failure() const { return failure_; }

 private:
  std::string folder_;
  std::string failure_;
};

}  // namespace plat::testing
