/*
 * Makes folders and files with exact modes by setting the mode again after creation.
 * make_folders() walks down a path and leaves each missing part to make_folder(); rewrite_file()
 * gets its descriptor from open_file(). What another thread or process made first is used with its
 * mode untouched, unless O_EXCL forbids it.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace plat {
namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::error_code make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), folder_mode) != 0) {
    if (errno != EEXIST) return errno_code();
    // EEXIST is also the answer when a file has the name, so only a folder counts as success.
    return is_folder(path) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  }
  // mkdir's mode was cut by the umask.
  if (::chmod(path.c_str(), folder_mode) != 0) return errno_code();
  return {};
}

std::error_code make_folders(const std::string& path) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (is_folder(path)) return {};
  std::filesystem::path made;
  for (const std::filesystem::path& part : std::filesystem::path(path).lexically_normal()) {
    made /= part;
    // "/a/b/" has the parts "/", "a", "b" and an empty one; the first and last leave nothing to
    // make.
    if (part.empty() || made == made.root_path() || is_folder(made.string())) continue;
    if (const std::error_code error = make_folder(made.string())) return error;
  }
  return {};
}

int open_file(const std::string& path, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return ::open(path.c_str(), flags);
  for (;;) {
    // O_EXCL tells a new file from an old one, so fchmod below never touches a file that was
    // there.
    const int fd = ::open(path.c_str(), flags | O_EXCL, mode);
    if (fd >= 0) {
      // The mode given to open() was cut by the umask.
      if (::fchmod(fd, mode) != 0) {
        // close and unlink may overwrite errno.
        const int cause = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = cause;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return -1;
    // O_TRUNC stays among the flags, so an existing file is still emptied when asked.
    const int existing = ::open(path.c_str(), flags & ~O_CREAT);
    // Removed between the two calls: make it after all.
    if (existing >= 0 || errno != ENOENT) return existing;
  }
}

std::FILE* rewrite_file(const std::string& path) {
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
  }
  return file;
}

}  // namespace plat
