// The printer list file "qlxconf.ini" on disk (its format: list_format.h):
// the reader every program opens it with, the reader in the two forms the
// monitor and the configuration program fill their lists with, and the one
// writer that replaces it.
//
// No state is kept between calls and no lock is held; callers that share a
// list serialise their calls. The writer replaces the file in one step, so a
// reader sees the whole old list or the whole new one.
#pragma once

#include <string>
#include <string_view>

#include "common/list_format.h"
#include "common/printer_record.h"
#include "platform/text_file.h"

// The program's trace hook: a finished text and its level.
using trace_hook = void (*)(int level, const char* text);

// The list file of a folder, open for reading: the open is traced ("<path>
// has been openned." or "<path> cannot be opened"), and so is every line
// read after the version line. A null hook traces nothing.
class list_file_reader {
 public:
  list_file_reader(std::string_view folder, trace_hook trace);

  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }

  // The first line; false when the file has none.
  bool read_version_line(std::string& line);
  // The next line, its line feed included; a line longer than LIST_LINE_MAX
  // is skipped whole. False at the end of the file.
  bool read_line(std::string& line);

 private:
  plat::text_file file_;
  std::string path_;
  trace_hook trace_;
};

enum class list_reader { monitor, configuration };

// Reads the list file of `folder` into `list` (room for `capacity` records).
// Monitor form: clears the whole list first and fills it from index 0 with
// the selected printers. Configuration form: appends from `start_count`
// every printer whose name the list does not hold yet. Returns the new
// count; when the file cannot be opened or its version line is wrong, 0
// (monitor) or `start_count` (configuration).
int add_printers_from_file(list_reader form, const char* folder, printer_record* list, int start_count,
                           int capacity, trace_hook trace);

// How a replacement of the list file ended.
struct list_write_result {
  enum class step { done, open, write } failed_at = step::done;
  int error = 0;  // the errno of the failure
  bool ok() const { return failed_at == step::done; }
};

// Writes the version line and `printer_lines` as the list file at `path`, in
// place of the old one, which stays as it was when anything fails.
list_write_result write_list_file(const std::string& path, std::string_view printer_lines);
