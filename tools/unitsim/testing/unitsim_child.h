// For the tests that run programs: unitsim (or another program) as a child
// process that is always ended, and waiting with a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace unitsim::testing {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

inline constexpr int exit_usage = 2;
inline constexpr int exit_bind = 3;

// How long anything may take before a test gives up.
inline constexpr auto patience = 20s;

// Polls `done` until it holds; false if it did not in time.
bool wait_until(const std::function<bool()>& done, steady::duration limit = patience);

std::string read_whole(const std::string& path);

// The program under test: in the build's program folder, which is also
// where the test program lives when run by hand.
std::string unitsim_path();

// One child process; killed when dropped.
class unitsim_process {
 public:
  ~unitsim_process() { kill(); }

  // unitsim with `args`; its standard output to a file if one is named.
  void spawn(const std::vector<std::string>& args, const std::string& stdout_path = "") {
    spawn_program(unitsim_path(), args, stdout_path);
  }
  // Any program, by path. Throws std::runtime_error.
  void spawn_program(const std::string& path, const std::vector<std::string>& args, const std::string& stdout_path = "",
                     const std::string& stderr_path = "");

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // The exit status once the process has ended by itself, else nothing.
  std::optional<int> exited();
  // Waits for the end; nothing if it does not come in time.
  std::optional<int> wait(steady::duration limit = patience);
  // SIGTERM, then the exit status (nothing if it had to be killed).
  std::optional<int> terminate();
  void kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace unitsim::testing
