#include "installer/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_io.h"
#include "platform/host_files.h"
#include "platform/unique_descriptor.h"

namespace installer {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Copies what `in` holds to `out`.
std::error_code copy_bytes(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) return {};
    if (const std::error_code error = plat::write_all(out, {buffer, static_cast<std::size_t>(got)})) return error;
  }
}

// Copies the open file `in` into `to`; nothing of `to` is left on failure.
std::error_code copy_into(int in, const std::string& to) {
  struct stat status {};
  if (::fstat(in, &status) != 0) return last_error();
  // A program stays one; nothing else of the source's mode (nor the umask)
  // reaches the copy.
  const mode_t mode = (status.st_mode & S_IXUSR) != 0 ? plat::program_mode : plat::file_mode;
  plat::unique_fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!out) return last_error();
  std::error_code error = copy_bytes(in, out.get());
  // The mode given to open() is cut by the umask, and kept by a file there already.
  if (!error && ::fchmod(out.get(), mode) != 0) error = last_error();
  if (::close(out.release()) != 0 && !error) error = last_error();
  if (error) ::unlink(to.c_str());
  return error;
}

}  // namespace

std::error_code copy_file(const std::string& from, const std::string& to) {
  const plat::unique_fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return last_error();
  return copy_into(in.get(), to);
}

}  // namespace installer
