/*
 * Cuts printer list lines into fields, reads single fields, and builds a line from a list_entry.
 * The pieces from cut_fields keep the blank that stands before a "$", so take_name stops at a
 * blank and parse_address accepts white space after the last octet. format_line is the way back
 * and uses holds_separator to keep a description from splitting its line.
 */
#include "common/list_format.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

constexpr const char* FIELD_SEPARATORS = "$\t\n";

}  // namespace

bool is_version_line(std::string_view line) { return line.starts_with(LIST_VERSION); }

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

std::string take_name(std::string_view field) {
  if (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return std::string(field.substr(0, field.find(' ')));
}

std::uint32_t parse_address(std::string_view field) {
  std::uint32_t host = 0;
  std::size_t at = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (at >= field.size() || field[at] != '.') return INADDR_NONE;
      ++at;
    }
    const std::size_t digits_start = at;
    unsigned value = 0;
    while (at < field.size() && field[at] >= '0' && field[at] <= '9') {
      value = value * 10 + static_cast<unsigned>(field[at] - '0');
      // Checked after every digit, so value stays below 2560 and a long run of digits cannot
      // overflow it; "0000010" still gives 10.
      if (value > 255) return INADDR_NONE;
      ++at;
    }
    if (at == digits_start) return INADDR_NONE;
    host = host << 8 | value;
  }
  if (at < field.size() && std::strchr(" \t\r\n\v\f", field[at]) == nullptr) return INADDR_NONE;
  return htonl(host);
}

bool contains_text(std::string_view line, std::string_view part, const std::bitset<256>& lead_bytes) {
  for (std::size_t at = 0; at < line.size();) {
    if (line.substr(at).starts_with(part)) return true;
    // A lead byte takes its trail byte with it. When it is the last byte of the line, at passes
    // the size and the loop ends before substr is called again.
    at += lead_bytes.test(static_cast<unsigned char>(line[at])) ? 2 : 1;
  }
  return part.empty();
}

bool is_selected_line(std::string_view line, const std::bitset<256>& lead_bytes) {
  for (const char* flags : {"SMP", "S##", "SM#", "S#P"}) {
    if (contains_text(line, flags, lead_bytes)) return true;
  }
  return false;
}

bool holds_separator(std::string_view text) { return text.find_first_of("$\t\n\r") != std::string_view::npos; }

std::string format_line(const list_entry& entry, line_ending ending) {
  // A "$", tab or line end in a description (a unit's own text may hold
  // one) would cut the line: it is written as a blank.
  std::string description = entry.description;
  for (char& c : description) {
    if (holds_separator(std::string_view(&c, 1))) c = ' ';
  }
  // Runs after the replacement, so a line feed at the end has already become the blank dropped
  // here: "page\n" ends as "page", and the " $" below adds one blank back.
  if (description.ends_with(' ')) description.pop_back();
  std::string flags = entry.flags.substr(0, FLAGS_LENGTH);
  // "S  " and "S" both come out as "S##", and "SMPX" as "SMP".
  flags.resize(FLAGS_LENGTH, '#');
  for (char& flag : flags) {
    if (flag == ' ') flag = '#';
  }
  std::string line = entry.name + " $" + entry.address + " $" + entry.port + " $";
  line += description + " $" + flags + (ending == line_ending::blank_and_feed ? " \n" : "\n");
  return line;
}
