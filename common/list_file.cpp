#include "common/list_file.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/text_file.h"

namespace {

constexpr int LINE_CAPACITY = 255;  // 254 characters and the terminating zero
constexpr const char* FIELD_SEPARATORS = "$\t\n";

// Cuts a line at every "$", tab and line feed; a run of separators parts two
// fields and never gives an empty one.
std::vector<std::string> cut_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = line.find_first_not_of(FIELD_SEPARATORS);
  while (at != std::string_view::npos) {
    const std::size_t end = line.find_first_of(FIELD_SEPARATORS, at);
    fields.emplace_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(FIELD_SEPARATORS, end);
  }
  return fields;
}

// The name field: one leading blank skipped, the name ends at the next blank.
std::string take_name(std::string_view field) {
  if (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return std::string(field.substr(0, field.find(' ')));
}

bool is_selected(const char* line) {
  for (const char* flags : {"SMP", "S##", "SM#", "S#P"}) {
    if (std::strstr(line, flags) != nullptr) return true;
  }
  return false;
}

bool has_name(const printer_record* list, int count, const std::string& name) {
  for (int i = 0; i < count; ++i) {
    if (name == list[i].name) return true;
  }
  return false;
}

void copy_text(char* to, std::size_t size, std::string_view text) {
  std::snprintf(to, size, "%.*s", static_cast<int>(text.size()), text.data());
}

// Fills `record` from the cut fields of one printer line.
void fill_record(list_reader form, const std::vector<std::string>& fields, const std::string& name,
                 printer_record& record) {
  const auto port = static_cast<std::uint16_t>(std::atoi(fields[2].c_str()));
  record.family = AF_INET;
  record.address = ::inet_addr(fields[1].c_str());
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

int add_printers_from_file(list_reader form, const char* folder, printer_record* list, int start_count,
                           int capacity, trace_hook trace) {
  const bool monitor = form == list_reader::monitor;
  if (monitor) std::memset(list, 0, sizeof(printer_record) * static_cast<std::size_t>(capacity));
  const int unchanged = monitor ? 0 : start_count;

  const std::string path = plat::path_join(folder, LIST_FILE_NAME);
  plat::text_file file;
  if (!file.open(path, plat::text_file::mode::read)) {
    trace(0, (path + " cannot be opened").c_str());
    return unchanged;
  }
  trace(0, (path + " has been openned.").c_str());

  char line[LINE_CAPACITY];
  if (!file.read_line(line, LINE_CAPACITY) || std::strncmp(line, "1.0", 3) != 0) {
    file.close();
    trace(0, "Invalid version number");
    return unchanged;
  }

  int count = unchanged;
  while (file.read_line(line, LINE_CAPACITY) && count < capacity) {
    trace(0, line);
    if (std::strchr(line, '$') == nullptr) continue;
    if (monitor && !is_selected(line)) continue;
    const std::vector<std::string> fields = cut_fields(line);
    if (fields.size() < 4) continue;  // not a whole printer line
    const std::string name = take_name(fields[0]);
    if (name.size() > PRINTER_NAME_MAX) continue;  // never cut into another name
    if (!monitor) {
      if (has_name(list, count, name)) continue;
      std::memset(&list[count], 0, sizeof(printer_record));
    }
    fill_record(form, fields, name, list[count]);
    ++count;
  }
  return count;
}
