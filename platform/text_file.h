// Text-mode files as the product knows them: every line feed written goes to
// disk as CR LF, and reading gives back CR LF (or a bare LF) as one line feed.
// Files are opened shared with other readers and writers.
//
// A file opened to replace another is written as a new file beside it and
// takes the old one's place in one step when it is committed, so a reader
// sees either the whole old file or the whole new one, and a writer that
// fails or is killed leaves the old file as it was. The new file of a writer
// that was killed stays beside the old one until the next commit of the same
// file removes it.
//
// One object per thread; the object owns its open file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

class PLAT_API text_file {
 public:
  enum class mode { read, append, replace };

  text_file() = default;
  ~text_file();
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;

  // `path` is a drive path or a host path (drives.h).
  // False when the file cannot be opened (error() tells why). A folder is
  // not a file: opening one fails with EISDIR. Replace opens a new file in
  // the folder of `path`; `path` itself is untouched until commit().
  bool open(const std::string& path, mode how);
  bool is_open() const { return file_ != nullptr; }
  // Closes the file; a replacement that was not committed is thrown away.
  void close();

  // Reads at most cap - 1 characters, up to and including a line feed, and
  // closes them with a zero. Returns the characters read: 0 at end of file.
  int read_line(char* buffer, int cap);

  // Writes the text, each line feed as CR LF. False on a write error.
  bool write(std::string_view text);

  // Replace mode: makes the written text durable and puts the new file in
  // the place of the old one. False (error() tells why) when any write, the
  // flush or the replacement failed; the old file is then as it was. The
  // file is closed either way. A replacement that succeeds then removes the
  // new files that writers of the same file left when they ended before their
  // commit; those of writers that still run, in this process or another,
  // stay.
  bool commit();

  // The errno of the first failure of the last open, or since it (0: none).
  int error() const { return error_; }

 private:
  bool fail();

  std::FILE* file_ = nullptr;
  std::string target_;     // replace mode: the file to replace
  std::string temporary_;  // replace mode: the new file until commit()
  int error_ = 0;
};

}  // namespace plat
