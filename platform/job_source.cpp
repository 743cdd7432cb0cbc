/*
 * Serves a print job's bytes by offset from a descriptor that can be read again. A file is read in
 * place, its length repeated copies_ times. A stream is read forward only: each piece goes into
 * the spool file before the caller gets it, so offsets below file_size_ come from the spool and
 * the offset equal to it comes from the stream. The first failure stays in error_, and from then
 * on read() returns -1 at once.
 */
#include "platform/job_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/drives.h"
#include "platform/machine.h"

namespace plat {
namespace {

std::string errno_text() { return std::strerror(errno); }

// A file of `folder` without a name, open for reading and writing; -1 on
// failure. Where the file system cannot make one, a named file is unlinked
// at once.
int unnamed_file(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel that does not know
  // the flag. Other errors go back to the caller with errno still set.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string pattern = folder + "/stdin-XXXXXX";
  // mkostemp() writes the chosen name over the X's in pattern, so unlink() below gets the real
  // name.
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

}  // namespace

job_source job_source::file(const std::string& path, unsigned copies) {
  job_source source;
  source.copies_ = std::max(copies, 1u);
  source.file_fd_.reset(::open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.file_fd_) {
    source.error_ = "cannot open " + path + ": " + errno_text();
    return source;
  }
  // The end offset is the length. Moving the file position does no harm, as pread() takes its own
  // offset.
  const off_t end = ::lseek(source.file_fd_.get(), 0, SEEK_END);
  source.file_size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  return source;
}

job_source job_source::stream(int fd, const std::string& spool_folder) {
  job_source source;
  source.stream_fd_ = fd;
  if (!ensure_folder(spool_folder).empty()) source.file_fd_.reset(unnamed_file(spool_folder));
  if (!source.file_fd_) source.error_ = "cannot spool the job in " + spool_folder + ": " + errno_text();
  return source;
}

job_source::~job_source() = default;

job_source::job_source(job_source&& other) noexcept = default;

std::optional<std::uint64_t> job_source::size() const {
  if (stream_fd_ >= 0 && !stream_ended_) return std::nullopt;
  return file_size_ * copies_;
}

// Must run before another call changes errno. Returns -1 so that a caller can return its result
// directly.
ssize_t job_source::fail(const std::string& what) {
  error_ = what + ": " + errno_text();
  return -1;
}

ssize_t job_source::read(std::uint64_t offset, BYTE* buffer, std::size_t length) {
  if (!ok()) return -1;
  if (stream_fd_ >= 0 && offset >= file_size_) return read_stream(offset, buffer, length);
  if (file_size_ == 0 || offset >= file_size_ * copies_) return 0;
  // Within one copy: the copies follow each other without a gap.
  const std::uint64_t within = offset % file_size_;
  // With 7 bytes, 3 copies, offset 5 and length 5, within is 5 and only 2 bytes are read; the next
  // read, at offset 7, starts the second copy at 0.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, file_size_ - within));
  const ssize_t got = ::pread(file_fd_.get(), buffer, wanted, static_cast<off_t>(within));
  if (got < 0) return fail("cannot read the job");
  if (got == 0) {
    // pread() sets no errno when it returns 0, so fail() needs one given to it.
    errno = ENODATA;
    return fail("the job's file became shorter");
  }
  return got;
}

// The stream's next bytes, kept in the spool file before they are handed out.
ssize_t job_source::read_stream(std::uint64_t offset, BYTE* buffer, std::size_t length) {
  if (stream_ended_ || offset > file_size_) return 0;
  for (;;) {
    const ssize_t got = ::read(stream_fd_, buffer, length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read the job");
    if (got == 0) {
      stream_ended_ = true;
      return 0;
    }
    // Writes at the descriptor's own position, which pread() never moves, so the spool grows in
    // stream order even after a restart has read from it.
    const auto kept = write_all(file_fd_.get(), std::string_view(reinterpret_cast<const char*>(buffer),
                                                                static_cast<std::size_t>(got)));
    if (kept) {
      errno = kept.value();
      return fail("cannot spool the job");
    }
    // Counted only once the piece is kept, so file_size_ is both the spool's length and the
    // stream's next offset.
    file_size_ += static_cast<std::uint64_t>(got);
    return got;
  }
}

}  // namespace plat
