/*
 * Starts programs with posix_spawn and collects them by polling waitpid against a steady-clock
 * deadline. run_program() does both for one program, with its output sent to files.
 * background_program holds the child's pid between start() and the stop() or wait() that collects
 * it; a pid_ of -1 means there is nothing to collect. simulated_unit builds on that class and
 * takes a ready file with something in it as the sign that the unit is up.
 */
#include "platform/testing/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/testing/temp_machine.h"

extern char** environ;

namespace plat::testing {
namespace {

using clock = std::chrono::steady_clock;

// Returns the child's pid, or -1 when it could not be started. An empty `out` or `err` leaves the
// child with the caller's own descriptor.
pid_t spawn(const std::vector<std::string>& argv, const std::string& input, const std::string& out,
            const std::string& err) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, and pid has no defined value after a failure, so it is
  // not passed on then.
  return error == 0 ? pid : -1;
}

// Waits for the child until the deadline; its exit code, or -1.
int wait_until(pid_t pid, clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A program ended by SIGTERM (15) gives 128 + 15 = 143.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The deadline is checked after waitpid, so a child that has already ended is collected even
    // with no time left. After a timeout the child is still there: the caller has to kill and
    // collect it.
    if (done < 0 || clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

program_result run_program(const std::vector<std::string>& argv, const std::string& input_path,
                           int timeout_seconds) {
  char pattern[] = "/tmp/quillon-run-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  // Files rather than pipes: a child with much output cannot block on a full pipe while this
  // process only waits for its end.
  const std::string out = folder + "/out", err = folder + "/err";
  program_result result;
  const pid_t pid = spawn(argv, input_path, out, err);
  if (pid > 0) {
    result.exit_code = wait_until(pid, clock::now() + std::chrono::seconds(timeout_seconds));
    if (result.exit_code < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  result.out = read_whole_file(out);
  result.err = read_whole_file(err);
  std::filesystem::remove_all(folder);
  return result;
}

std::vector<std::string> as_user(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  std::vector<std::string> command = {"/usr/bin/env", "-i"};
  for (const char* name : {"PATH", "HOME", "QUILLON_ROOT", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) command.push_back(std::string(name) + "=" + value);
  }
  // env reads NAME=VALUE words up to the first word without '=', which is the program. `extra`
  // therefore goes before argv, and after the inherited values so that it overrides them.
  command.insert(command.end(), extra.begin(), extra.end());
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

background_program::~background_program() { stop(); }

bool background_program::start(const std::vector<std::string>& argv, const std::string& input_path,
                               const std::string& error_path) {
  // An earlier program is ended first; otherwise its pid would be overwritten and nothing could
  // collect it.
  stop();
  pid_ = spawn(argv, input_path, "", error_path);
  return pid_ > 0;
}

int background_program::stop(int signal, int grace_seconds) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int code = wait_until(pid_, clock::now() + std::chrono::seconds(grace_seconds));
  if (code < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Once collected, the pid may be given to another process, so it is forgotten before a later
  // stop() or the destructor could signal it.
  pid_ = -1;
  return code;
}

int background_program::wait(int timeout_seconds) {
  if (pid_ <= 0) return -1;
  const int code = wait_until(pid_, clock::now() + std::chrono::seconds(timeout_seconds));
  if (code < 0) {
    // stop() collects the killed child and clears pid_. Its code, 128 + 9 = 137 for SIGKILL, is
    // dropped so that the caller sees the timeout as -1.
    stop(SIGKILL);
    return -1;
  }
  pid_ = -1;
  return code;
}

bool background_program::running() const {
  if (pid_ <= 0) return false;
  // An ended child stays a zombie until stop() or wait() collects its code.
  siginfo_t info{};
  // WNOWAIT leaves the exit code to be collected later. With WNOHANG the call also succeeds when
  // the child has not ended, and then si_pid stays 0.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool wait_for_file(const std::string& path, int timeout_ms) {
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  std::error_code error;
  while (clock::now() < deadline) {
    // On an error file_size() returns the largest value of its type, which also passes > 0, hence
    // the check of `error`.
    if (std::filesystem::file_size(path, error) > 0 && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  // The file is read from its start each time, so text that arrives in pieces is still found. It
  // is read at least once, even with a timeout of 0.
  while (read_whole_file(path).find(text) == std::string::npos) {
    if (clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

simulated_unit::simulated_unit(const std::string& folder, int ports, const std::vector<std::string>& faults,
                               const std::string& log_path)
    : jobs_(folder + "/jobs"), ready_(folder + "/unit.ready"), log_(log_path), ports_(ports) {
  std::random_device seed;
  std::uniform_int_distribution<int> bases(20000, 40000);
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Rounded down to a multiple of ten: 23457 becomes 23450.
    base_ = bases(seed) / 10 * 10;
    if (start(faults)) return;
  }
  // After ten failed tries base() gives 0, by which a caller can tell that no unit runs.
  base_ = 0;
}

bool simulated_unit::restart(const std::vector<std::string>& faults) {
  program_.stop();
  return start(faults);
}

bool simulated_unit::start(const std::vector<std::string>& faults) {
  // A ready file left by the run before would make restart() report success before the new unit
  // has bound its ports.
  std::filesystem::remove(ready_);
  std::vector<std::string> argv = {bin_dir() + "/unitsim", "--jobs", jobs_, "--ready-file", ready_,
                                   "--unit", "127.0.0.1:" + std::to_string(base_) + ":" + std::to_string(ports_)};
  if (log_.empty()) argv.push_back("-q");
  argv.insert(argv.end(), faults.begin(), faults.end());
  if (!program_.start(argv, "", log_)) return false;
  // Ready once it has bound its ports; a unit that cannot (a port taken)
  // ends, and another base is tried.
  std::error_code error;
  while (program_.running()) {
    if (std::filesystem::file_size(ready_, error) > 0 && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  program_.stop();
  return false;
}

std::vector<std::string> simulated_unit::job_files(const std::string& suffix, std::size_t count,
                                                   int timeout_ms) const {
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<std::string> files;
  // The folder is listed at least once. After the deadline the result is what the last listing
  // found, which may be fewer than `count`.
  do {
    files.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(jobs_, error)) {
      // extension() includes the dot and starts at the last one: "7.job" gives ".job". A suffix
      // without its dot matches nothing.
      if (entry.path().extension() == suffix) files.push_back(entry.path().string());
    }
    if (files.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (clock::now() < deadline);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace plat::testing
