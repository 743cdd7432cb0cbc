/*
 * Starts programs with posix_spawn and reaps them with waitpid, beside small helpers for polling
 * and files. A positive pid_ means a child not yet reaped: exited() and kill() set it to -1
 * afterwards, so that a number the system may reuse is not signalled. wait() polls exited(), and
 * terminate() builds on wait() and kill().
 */
#include "tools/unitsim/testing/unitsim_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/testing/temp_machine.h"

extern char** environ;

namespace unitsim::testing {

namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, steady::duration limit) {
  const auto deadline = steady::now() + limit;
  // The condition is asked before the clock, so it is tried at least once, even with a limit of
  // zero.
  while (!done()) {
    if (steady::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A missing file gives an empty string, just as an empty one does.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string unitsim_path() {
  const std::string named = plat::testing::bin_dir() + "/unitsim";
  if (fs::exists(named)) return named;
  return (fs::read_symlink("/proc/self/exe").parent_path() / "unitsim").string();
}

void unitsim_process::spawn_program(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& stdout_path, const std::string& stderr_path) {
  std::vector<std::string> line = {path};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of line, which must stay unchanged until posix_spawn has
  // returned.
  for (auto& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  status_.reset();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself; errno is not used.
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
  }
}

std::optional<int> unitsim_process::exited() {
  if (pid_ <= 0) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    // A signal is told as the shell does it: death by SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

std::optional<int> unitsim_process::wait(steady::duration limit) {
  wait_until([&] { return exited().has_value(); }, limit);
  return exited();
}

std::optional<int> unitsim_process::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  auto status = wait();
  // kill() records no status, so the result stays empty.
  if (!status) kill();
  return status;
}

void unitsim_process::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace unitsim::testing
