// A cupsd of one test's own, never the system's CUPS: its configuration,
// spool, state, logs and listening socket in a temporary folder of its own,
// its server programs the built backend (run as root when cupsd is root, as
// its mode 0700 asks), CUPS's socket backend and the device daemon that
// lpinfo asks. Backends serve the stand-in machine the test names.
#pragma once

#include <string>
#include <vector>

#include "platform/testing/program.h"

namespace backend_testing {

class private_cupsd {
 public:
  // What this host lacks to run one (cupsd, the CUPS clients, CUPS's server
  // programs), or "" when it has everything.
  static std::string missing();

  // Starts one for the machine folder `machine`; check running().
  explicit private_cupsd(const std::string& machine);
  ~private_cupsd();
  private_cupsd(const private_cupsd&) = delete;
  private_cupsd& operator=(const private_cupsd&) = delete;

  // Whether it answers; when not, the error log says why.
  bool running() const { return running_; }
  std::string error_log() const;

  // A CUPS client (lp, lpadmin, lpinfo, lpstat, cancel) run against it.
  plat::testing::program_result client(const std::vector<std::string>& argv) const;

  // Waits until `lpstat` with `args` prints a text holding `text`; false
  // when it has not after a minute.
  bool wait_for(const std::vector<std::string>& args, const std::string& text) const;

 private:
  std::string folder_;
  std::string socket_;
  plat::testing::background_program cupsd_;
  bool running_ = false;
};

}  // namespace backend_testing
