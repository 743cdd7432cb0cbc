#include "tools/qspool/spool_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/descriptor_io.h"
#include "platform/machine.h"

namespace {

// A file of `folder` without a name, open for reading and writing; -1 on
// failure. Where the file system cannot make one, a named file is unlinked
// at once.
int unnamed_file(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string pattern = folder + "/stdin-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

}  // namespace

spooled_input::~spooled_input() {
  if (fd_ >= 0) ::close(fd_);
}

bool spooled_input::take_stdin() {
  const std::string folder = plat::machine_root() + "/spool";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  fd_ = unnamed_file(folder);
  if (fd_ < 0) {
    std::fprintf(stderr, "qspool: cannot spool standard input in %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  // The spooler opens the job's file by path; this one reaches the descriptor.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    const std::error_code error =
        got < 0 ? std::error_code(errno, std::generic_category())
                : plat::write_all(fd_, std::string_view(buffer, static_cast<std::size_t>(got)));
    if (error) {
      std::fprintf(stderr, "qspool: cannot spool standard input: %s\n", error.message().c_str());
      return false;
    }
  }
}
