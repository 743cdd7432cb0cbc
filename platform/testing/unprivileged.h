// For tests of what the product's programs do for a user without root: user
// nobody, a machine that user can use, and a copy of the build's bind helper
// (quillon-portbind) with the capability the installation gives it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/testing/temp_machine.h"

namespace plat::testing {

inline constexpr uid_t NOBODY = 65534;

// A copy of the build's quillon-portbind in `folder` (made here, root's),
// given cap_net_bind_service.
class capable_bind_helper {
 public:
  explicit capable_bind_helper(const std::string& folder);

  // False where the copy cannot have the capability (not root, no setcap, a
  // filesystem that ignores file capabilities): the test should skip with
  // message().
  bool ready() const { return ready_; }
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string message_;
  bool ready_ = false;
};

// Gives the machine's folder and everything in it but `kept` (a folder of
// root's in it, such as the helper's: a change of owner takes a file's
// capability away) to user nobody, so that its programs use the machine's
// registry. False when a change of owner failed.
bool give_machine_to_nobody(const temp_machine& machine, const std::string& kept);

}  // namespace plat::testing
