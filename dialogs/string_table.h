// A program's string table: its texts by id, as a resource script's
// STRINGTABLE lists them. Needs no display, nor the rest of the dialog layer.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace dlg {

class string_table {
 public:
  string_table(std::initializer_list<std::pair<const int, std::string>> strings) : strings_(strings) {}

  // The text of string `id`; empty for an unknown id.
  std::string load(int id) const;
  // The text with every "%1" replaced by `argument`.
  std::string format(int id, const std::string& argument) const;

 private:
  std::map<int, std::string> strings_;
};

}  // namespace dlg
