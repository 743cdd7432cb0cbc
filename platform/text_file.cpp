#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/descriptor_io.h"
#include "platform/drives.h"
#include "platform/unique_descriptor.h"

namespace plat {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a new file beside `path`, named in `name`, with the mode a new file
// gets; -1 (errno tells why) when it cannot.
int create_beside(const std::string& path, std::string& name) {
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + "-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

text_file::~text_file() { close(); }

bool text_file::fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool text_file::open(const std::string& product_path, mode how) {
  close();
  error_ = 0;
  const std::string path = host_path(product_path);
  if (path.empty()) {
    errno = ENOENT;
    return fail();
  }
  if (how == mode::replace) {
    // The new file sits beside the old one, so that the rename that puts it
    // in place stays within one file system.
    std::string name;
    unique_fd fd(create_beside(path, name));
    if (!fd) return fail();
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd.get(), old.st_mode & 07777);
    file_ = ::fdopen(fd.get(), "wb");
    if (file_ == nullptr) {
      fail();
      fd.reset();
      ::unlink(name.c_str());
      return false;
    }
    fd.release();  // closed with file_ from here on
    target_ = path;
    temporary_ = std::move(name);
    return true;
  }
  file_ = std::fopen(path.c_str(), how == mode::read ? "rb" : "ab");
  if (file_ == nullptr) return fail();
  struct stat info {};
  if (::fstat(::fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    close();
    errno = EISDIR;
    return fail();
  }
  return true;
}

void text_file::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  target_.clear();
}

int text_file::read_line(char* buffer, int cap) {
  if (file_ == nullptr || cap <= 0) return 0;
  int length = 0;
  while (length < cap - 1) {
    int c = std::getc(file_);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length;
}

bool text_file::write(std::string_view text) {
  if (file_ == nullptr) return false;
  for (const char c : text) {
    if (c == '\n' && std::fputc('\r', file_) == EOF) return fail();
    if (std::fputc(c, file_) == EOF) return fail();
  }
  return std::fflush(file_) == 0 || fail();
}

bool text_file::commit() {
  if (file_ == nullptr || temporary_.empty()) return false;
  const bool written = error_ == 0 && (std::fflush(file_) == 0 || fail()) && (::fsync(::fileno(file_)) == 0 || fail());
  const bool closed = std::fclose(file_) == 0 || fail();
  file_ = nullptr;
  const bool replaced = written && closed && (::rename(temporary_.c_str(), target_.c_str()) == 0 || fail());
  if (replaced) {
    temporary_.clear();
    sync_folder(folder_of(target_));
  }
  close();
  return replaced;
}

}  // namespace plat
