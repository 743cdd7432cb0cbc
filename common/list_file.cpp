/*
 * Loads the printer list into an array of records and replaces the file with a new one. Loading
 * opens the file, checks the version line, then filters each further line, cuts it into fields and
 * fills the next free record. The version line must be read first, since both read methods move on
 * through the same open file. The monitor form starts from a cleared array, the configuration form
 * adds to what is there.
 */
#include "common/list_file.h"

#include <arpa/inet.h>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/machine.h"

list_file_reader::list_file_reader(std::string_view folder, trace_hook trace)
    : path_(plat::path_join(folder, LIST_FILE_NAME)), trace_(trace) {
  const bool opened = file_.open(path_, plat::text_file::mode::read);
  if (trace_ != nullptr) trace_(0, (path_ + (opened ? " has been openned." : " cannot be opened")).c_str());
}

bool list_file_reader::read_version_line(std::string& line) {
  char buffer[LIST_LINE_MAX + 1];
  const int length = file_.read_line(buffer, sizeof buffer);
  line.assign(buffer, static_cast<std::size_t>(length));
  return length > 0;
}

bool list_file_reader::read_line(std::string& line) {
  // One character more than a line may have tells a longer line.
  char buffer[LIST_LINE_MAX + 2];
  for (;;) {
    int length = file_.read_line(buffer, sizeof buffer);
    if (length == 0) return false;
    // A full buffer that does not end in a line feed holds only the start of a longer line; the
    // rest is then read and dropped up to its line feed. A last line without a line feed is still
    // handed out.
    if (length <= LIST_LINE_MAX || buffer[length - 1] == '\n') {
      line.assign(buffer, static_cast<std::size_t>(length));
      if (trace_ != nullptr) trace_(0, line.c_str());
      return true;
    }
    while (length > 0 && buffer[length - 1] != '\n') length = file_.read_line(buffer, sizeof buffer);
  }
}

namespace {

// Compared as the record holds the name: up to a zero byte in it.
bool has_name(const printer_record* list, int count, const std::string& name) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(list[i].name, name.c_str()) == 0) return true;
  }
  return false;
}

void copy_text(char* to, std::size_t size, std::string_view text) {
  // The precision bounds a view that has no ending zero; text too long for `to` is cut and still
  // ended with a zero.
  std::snprintf(to, size, "%.*s", static_cast<int>(text.size()), text.data());
}

// Fills `record` from the cut fields of one printer line.
void fill_record(list_reader form, const std::vector<std::string>& fields, const std::string& name,
                 printer_record& record) {
  // Letters give 0, and larger numbers keep their low 16 bits: "75537" becomes 10001.
  const auto port = static_cast<std::uint16_t>(std::atoi(fields[2].c_str()));
  record.family = AF_INET;
  record.address = parse_address(fields[1]);
  record.port = htons(port);
  record.port_type = 0;
  record.state = 0;
  copy_text(record.name, sizeof record.name, name);
  if (form == list_reader::monitor) {
    copy_text(record.description, sizeof record.description, fields[3]);
  } else {
    std::snprintf(record.description, sizeof record.description, "%d:%s", port, fields[3].c_str());
  }
}

}  // namespace

// `trace` must not be null here, as a wrong version line calls it directly.
int add_printers_from_file(list_reader form, const char* folder, printer_record* list, int start_count,
                           int capacity, trace_hook trace) {
  const bool monitor = form == list_reader::monitor;
  // Done before the open, so a missing file leaves no printers of an earlier load behind.
  if (monitor) std::memset(list, 0, sizeof(printer_record) * static_cast<std::size_t>(capacity));
  const int unchanged = monitor ? 0 : start_count;

  list_file_reader file(folder, trace);
  if (!file.is_open()) return unchanged;
  std::string line;
  if (!file.read_version_line(line) || !is_version_line(line)) {
    trace(0, "Invalid version number");
    return unchanged;
  }

  const std::bitset<256> lead_bytes = plat::ansi_lead_bytes();
  int count = unchanged;
  // Room is tested first, so list[count] exists for each line that is read.
  while (count < capacity && file.read_line(line)) {
    if (line.find('$') == std::string::npos) continue;
    if (monitor && !is_selected_line(line, lead_bytes)) continue;
    const std::vector<std::string> fields = cut_fields(line);
    if (fields.size() < 4) continue;  // not a whole printer line
    const std::string name = take_name(fields[0]);
    if (name.size() > PRINTER_NAME_MAX) continue;  // never cut into another name
    if (!monitor) {
      // The list includes the lines already taken from this file, so the first of two equal names
      // wins.
      if (has_name(list, count, name)) continue;
      std::memset(&list[count], 0, sizeof(printer_record));
    }
    fill_record(form, fields, name, list[count]);
    ++count;
  }
  return count;
}

list_write_result write_list_file(const std::string& path, std::string_view printer_lines) {
  plat::text_file file;
  if (!file.open(path, plat::text_file::mode::replace)) return {list_write_result::step::open, file.error()};
  const bool written = file.write(std::string(LIST_VERSION) + "\n") && file.write(printer_lines);
  // commit() is called first so that it runs after a failed write too; either failure is reported
  // as the write step.
  if (!file.commit() || !written) return {list_write_result::step::write, file.error()};
  return {};
}
