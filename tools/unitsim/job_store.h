// The folder where received print jobs land, one file per connection.
//
// A job is written as NAME.part while it arrives and renamed to NAME.job,
// NAME.reset or NAME.aborted when it ends, so a reader never sees a file
// still growing under a final name. NAME is ADDR-PORT-SEQ, SEQ a six-digit
// count of the jobs of this store, from 000001.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unique_descriptor.h"

namespace unitsim {

enum class job_end {
  complete,  // the sender closed: .job
  reset,     // we reset the connection: .reset
  aborted,   // the sender reset the connection: .aborted
};

class job_file {
 public:
  job_file() = default;
  job_file(plat::unique_fd fd, std::string base_path);
  job_file(job_file&&) = default;
  job_file& operator=(job_file&&) = delete;
  // A job dropped unfinished is kept as .aborted.
  ~job_file();

  bool open() const { return fd_.valid(); }
  std::uint64_t size() const { return size_; }
  const std::string& base_path() const { return base_path_; }

  // Throws std::system_error when the disk fails us.
  void write(const char* data, std::size_t length);
  // Closes the file and gives it its final name. Throws std::system_error.
  void finish(job_end end);

 private:
  plat::unique_fd fd_;
  std::string base_path_;
  std::uint64_t size_ = 0;
};

class job_store {
 public:
  // Makes the folder if needed. Throws std::system_error.
  explicit job_store(std::string dir);

  // Starts the next job. Throws std::system_error.
  job_file begin(const std::string& address, std::uint16_t port);

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::uint64_t next_seq_ = 1;
};

const char* suffix_of(job_end end);

}  // namespace unitsim
