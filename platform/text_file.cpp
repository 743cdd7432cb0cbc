#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include "platform/descriptor_io.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/unique_descriptor.h"

namespace plat {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file that replaces `path` is first named <path>-<pid>-<n>: the
// writing process and its count of such files, both in plain decimal.
std::string temporary_name(const std::string& path, pid_t pid, unsigned n) {
  return path + "-" + std::to_string(pid) + "-" + std::to_string(n);
}

// `digits` as temporary_name() writes a number no larger than `max`: only
// digits, no leading zero; nothing when it is not so written.
std::optional<unsigned long> plain_decimal(std::string_view digits, unsigned long max) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned long digit = static_cast<unsigned long>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The writer's pid when `name` is exactly a temporary name of the file named
// `target` (both without their folder); nothing otherwise.
std::optional<pid_t> writer_of(std::string_view name, std::string_view target) {
  if (name.size() <= target.size() + 1 || name.substr(0, target.size()) != target || name[target.size()] != '-') {
    return std::nullopt;
  }
  const std::string_view numbers = name.substr(target.size() + 1);
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = plain_decimal(numbers.substr(0, dash), std::numeric_limits<pid_t>::max());
  const auto n = plain_decimal(numbers.substr(dash + 1), std::numeric_limits<unsigned>::max());
  if (!pid || !n || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Whether no process `pid` runs. One that runs but belongs to another user
// counts as running.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the temporary files that writers of `path` left when they ended
// before their commit: those of processes that no longer run. A file of a
// running writer (this process is one) stays; so does anything that is not a
// plain file.
void remove_leftovers(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string target = name_in_folder(path);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* found = ::readdir(listing.get())) {
    const std::optional<pid_t> writer = writer_of(found->d_name, target);
    if (!writer || !gone(*writer)) continue;
    const std::string leftover = folder + "/" + found->d_name;
    struct stat info {};
    if (::lstat(leftover.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(leftover.c_str());
  }
}

// Makes a new file beside `path`, named in `name`, with the mode a new file
// gets (host_files.h); -1 (errno tells why) when it cannot.
int create_beside(const std::string& path, std::string& name) {
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(path, ::getpid(), made++);
    const int fd = open_file(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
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
  unique_fd fd(how == mode::read ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                                 : open_file(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC));
  if (!fd) return fail();
  file_ = ::fdopen(fd.get(), how == mode::read ? "rb" : "ab");
  if (file_ == nullptr) return fail();
  fd.release();  // closed with file_ from here on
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
    remove_leftovers(target_);
  }
  close();
  return replaced;
}

}  // namespace plat
