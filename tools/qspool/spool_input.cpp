#include "tools/qspool/spool_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/machine.h"

spooled_input::~spooled_input() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool spooled_input::take_stdin() {
  const std::string folder = plat::path_join(plat::machine_root(), "spool");
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string pattern = plat::path_join(folder, "stdin-XXXXXX");
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    std::fprintf(stderr, "qspool: cannot spool standard input in %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  path_ = pattern;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || ::write(fd, buffer, static_cast<std::size_t>(got)) != got) {
      std::fprintf(stderr, "qspool: cannot spool standard input: %s\n", std::strerror(errno));
      ::close(fd);
      return false;
    }
  }
  return ::close(fd) == 0;
}
