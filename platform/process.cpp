#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/drives.h"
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

// Whether the program at a host path is one of the machine's (on drive C:)
// rather than one of the host's.
bool on_machine_drive(const std::string& host) {
  const std::string path = drive_path(host);
  return !path.empty() && path.front() == MACHINE_DRIVE;
}

// Starts the program; its process id, or -1 with the last error set.
pid_t start(const std::string& path, const std::vector<std::string>& argv, const std::string& working_folder) {
  const std::string program = host_path(path);
  std::vector<std::string> given = argv.empty() ? std::vector<std::string>{path} : argv;
  // A host program knows nothing of drives: the paths it is given are the
  // host's.
  if (!program.empty() && !on_machine_drive(program)) {
    for (std::string& arg : given) {
      if (is_drive_path(arg)) arg = host_path(arg);
    }
  }
  // A program or a working folder on a drive the machine does not have is
  // not found, as Windows finds no path there.
  const std::string folder = working_folder.empty() ? std::string() : host_path(working_folder);
  if (program.empty() || (!working_folder.empty() && folder.empty())) {
    set_last_error(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return -1;
  }
  std::vector<char*> args;
  for (std::string& arg : given) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  int error = folder.empty() ? 0 : ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  // glibc reports a failed exec (and a failed change of folder) through the
  // result, not through an exit of the child.
  if (error == 0) error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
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

bool spawn_no_wait(const std::string& path, const std::vector<std::string>& argv, const std::string& working_folder) {
  const pid_t pid = start(path, argv, working_folder);
  if (pid < 0) return false;
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays unreaped until the caller ends.
  }
  return true;
}

bool spawn_and_wait(const std::string& path, const std::vector<std::string>& argv, DWORD* exit_code,
                    const std::string& working_folder) {
  const pid_t pid = start(path, argv, working_folder);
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
