// Running the project's programs from tests: one run to its end with its
// output captured, or a program in the background (a simulated unit) that is
// stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <string>
#include <vector>

namespace plat::testing {

struct program_result {
  int exit_code = -1;  // -1 when it did not end by itself in time
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with standard input from `input_path` (or
// /dev/null), killing it after `timeout_seconds`.
program_result run_program(const std::vector<std::string>& argv, const std::string& input_path = "",
                           int timeout_seconds = 120);

// `argv` as a user starts it: through env -i with only PATH, HOME and
// QUILLON_ROOT of the test's environment, the sanitizers' options and
// `extra` ("NAME=VALUE"), so that no LD_LIBRARY_PATH helps a program find its
// libraries.
std::vector<std::string> as_user(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {});

class background_program {
 public:
  background_program() = default;
  ~background_program();
  background_program(const background_program&) = delete;
  background_program& operator=(const background_program&) = delete;

  // Starts `argv` with standard input from `input_path` (or /dev/null) and
  // standard error into `error_path` (or the caller's); false when it
  // cannot be started.
  bool start(const std::vector<std::string>& argv, const std::string& input_path = "",
             const std::string& error_path = "");
  // Sends `signal`, then waits (SIGKILL after `grace_seconds`). Returns the
  // exit code, 128 + the signal's number for a program the signal ended.
  int stop(int signal = SIGTERM, int grace_seconds = 5);
  // Waits for the program to end by itself: its exit code as stop() gives
  // it, or -1 (the program killed) when it has not ended after
  // `timeout_seconds`.
  int wait(int timeout_seconds = 120);
  // Whether the program has not ended yet.
  bool running() const;

 private:
  pid_t pid_ = -1;
};

// Waits up to `timeout_ms` for a file to exist and not be empty.
bool wait_for_file(const std::string& path, int timeout_ms);

// Waits up to `timeout_ms` for the file at `path` (a program's output, say)
// to hold `text`.
bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms);

// A unitsim in the background on 127.0.0.1 with a free base port: its printer
// port P is base() + P. `faults` are extra unitsim options. It runs quiet,
// or with its log lines in the file `log_path` when one is named.
class simulated_unit {
 public:
  simulated_unit(const std::string& folder, int ports, const std::vector<std::string>& faults = {},
                 const std::string& log_path = "");
  int base() const { return base_; }
  // Starts the unit again on the same ports with other fault options.
  bool restart(const std::vector<std::string>& faults);
  // Stops the unit: its exit code, 0 for a clean end.
  int stop() { return program_.stop(); }
  const std::string& jobs() const { return jobs_; }
  // Files of the job folder ending in `suffix` (".job", ".reset"), sorted;
  // waits up to `timeout_ms` for at least `count` of them.
  std::vector<std::string> job_files(const std::string& suffix, std::size_t count = 1, int timeout_ms = 120000) const;

 private:
  bool start(const std::vector<std::string>& faults);

  background_program program_;
  std::string jobs_;
  std::string ready_;
  std::string log_;
  int ports_;
  int base_ = 0;
};

std::string read_whole_file(const std::string& path);

}  // namespace plat::testing
