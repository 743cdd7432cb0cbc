// The bytes of one print job, read piece by piece from any offset, so that a
// restarted job starts again from its first byte: a file (printed one or more
// times over), or a stream such as standard input, kept in a file without a
// name as it is read so that a restart reads it again. The stream's file is
// gone with its source, however the process ends.
//
// Not thread-safe: one job reads its source on one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"
#include "platform/unique_descriptor.h"
#include "platform/win_types.h"

namespace plat {

class PLAT_API job_source {
 public:
  // The file at `path` (a drive path or a host path), `copies` times over
  // (at least once).
  static job_source file(const std::string& path, unsigned copies = 1);
  // Descriptor `fd` (not owned) read to its end while the job goes, kept in
  // a file without a name in host folder `spool_folder` (made when missing).
  static job_source stream(int fd, const std::string& spool_folder);

  ~job_source();
  job_source(job_source&& other) noexcept;
  job_source& operator=(job_source&&) = delete;
  job_source(const job_source&) = delete;
  job_source& operator=(const job_source&) = delete;

  // Whether the source could be opened; when not, error() says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The job's length in bytes when it is known: a file's from the start, a
  // stream's once it has been read to its end.
  std::optional<std::uint64_t> size() const;

  // Reads up to `length` bytes at `offset` into `buffer`: the count, 0 at
  // the end of the job, -1 when the source fails (error() then says why).
  ssize_t read(std::uint64_t offset, BYTE* buffer, std::size_t length);

 private:
  job_source() = default;
  ssize_t read_stream(std::uint64_t offset, BYTE* buffer, std::size_t length);
  ssize_t fail(const std::string& what);

  unique_fd file_fd_;    // the file, or the stream's spool file
  int stream_fd_ = -1;   // the stream; not owned, -1 for a file
  std::uint64_t file_size_ = 0;  // a file's length, or what the stream has given so far
  unsigned copies_ = 1;
  bool stream_ended_ = false;
  std::string error_;
};

}  // namespace plat
