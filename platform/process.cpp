#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/last_error.h"

extern char** environ;

namespace plat {
namespace {

constexpr DWORD BAD_EXE_FORMAT = 193;

DWORD error_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Starts the program; its process id, or -1 with the last error set.
pid_t start(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  if (argv.empty()) {
    args.push_back(const_cast<char*>(path.c_str()));
  } else {
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  // glibc reports a failed exec through the result, not through an exit of
  // the child.
  const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    set_last_error(error_of(error));
    return -1;
  }
  return pid;
}

// Waits for the child; its wait status, or -1 when it cannot be waited for.
int wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

bool spawn_no_wait(const std::string& path, const std::vector<std::string>& argv) {
  const pid_t pid = start(path, argv);
  if (pid < 0) return false;
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays unreaped until the caller ends.
  }
  return true;
}

bool spawn_and_wait(const std::string& path, const std::vector<std::string>& argv, DWORD* exit_code) {
  const pid_t pid = start(path, argv);
  if (pid < 0) return false;
  const int status = wait_for(pid);
  DWORD code = static_cast<DWORD>(-1);
  if (status >= 0 && WIFEXITED(status)) {
    code = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (status >= 0 && WIFSIGNALED(status)) {
    code = static_cast<DWORD>(128 + WTERMSIG(status));
  }
  if (exit_code != nullptr) *exit_code = code;
  return true;
}

}  // namespace plat
