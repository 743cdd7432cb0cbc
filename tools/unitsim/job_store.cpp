/*
 * Creates numbered job files in one folder and gives each its final name once its end is known.
 * begin() opens the .part file and hands it to a job_file, write() fills it, finish() closes and
 * renames it. An open descriptor marks a job as unfinished, so a second finish() does nothing.
 */
#include "tools/unitsim/job_store.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace unitsim {

const char* suffix_of(job_end end) {
  switch (end) {
    case job_end::complete: return ".job";
    case job_end::reset: return ".reset";
    case job_end::aborted: return ".aborted";
  }
  return ".job";
}

job_file::job_file(plat::unique_fd fd, std::string base_path)
    : fd_(std::move(fd)), base_path_(std::move(base_path)) {}

job_file::~job_file() {
  if (!open()) return;
  try {
    finish(job_end::aborted);
  } catch (const std::exception&) {
    // Nothing sensible left to do with it.
  }
}

void job_file::write(const char* data, std::size_t length) {
  while (length > 0) {
    // One call may take only part of the data: if 600 of 1000 bytes are written, the next pass
    // offers the remaining 400. size_ counts just what was written.
    const ssize_t written = ::write(fd_.get(), data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write " + base_path_ + ".part");
    }
    data += written;
    length -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
}

void job_file::finish(job_end end) {
  if (!open()) return;
  // Released first, so that after a failed close or rename the destructor does not try again; the
  // file then keeps its .part name.
  const int fd = fd_.release();
  if (::close(fd) != 0 && errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "close " + base_path_ + ".part");
  }
  const std::string from = base_path_ + ".part";
  const std::string to = base_path_ + suffix_of(end);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "rename " + from);
  }
}

job_store::job_store(std::string dir) : dir_(std::move(dir)) {
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) throw std::system_error(error, "make " + dir_);
}

job_file job_store::begin(const std::string& address, std::uint16_t port) {
  char seq[32];
  std::snprintf(seq, sizeof seq, "%06llu", static_cast<unsigned long long>(next_seq_++));
  std::string base_path = dir_ + "/" + address + "-" + std::to_string(port) + "-" + seq;
  const std::string part = base_path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + part);
  return job_file(plat::unique_fd(fd), std::move(base_path));
}

}  // namespace unitsim
