/*
 * Wraps write() and fsync() so that a failure returns the errno behind it and success an empty
 * error_code.
 */
#include "platform/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_descriptor.h"

namespace plat {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code write_all(int fd, std::string_view data) {
  // After a short write the next one fails with the cause.
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return last_error();
    // If 4096 of 10000 bytes were taken, the next pass writes the remaining 5904.
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::error_code sync_folder(const std::string& folder) {
  const unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return last_error();
  // The result is built before `fd` is destroyed, so closing it cannot replace the errno of
  // fsync().
  return ::fsync(fd.get()) == 0 ? std::error_code() : last_error();
}

}  // namespace plat
