// Text-mode files as the product knows them: every line feed written goes to
// disk as CR LF, and reading gives back CR LF (or a bare LF) as one line feed.
// Files are opened shared with other readers and writers.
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
  enum class mode { read, write, append };

  text_file() = default;
  ~text_file();
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;

  // False when the file cannot be opened (errno tells why).
  bool open(const std::string& path, mode how);
  bool is_open() const { return file_ != nullptr; }
  void close();

  // Reads at most cap - 1 characters, up to and including a line feed, and
  // closes them with a zero. False at end of file when nothing was read.
  bool read_line(char* buffer, int cap);

  // Writes the text, each line feed as CR LF. False on a write error.
  bool write(std::string_view text);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace plat
