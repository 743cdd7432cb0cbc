// A program's string table (its strings by id, given as data) and the
// "%1".."%9" insertion that formats them.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace dlg {

class string_table {
 public:
  string_table() = default;
  explicit string_table(std::map<int, std::string> strings) : strings_(std::move(strings)) {}

  // The string, or empty when the table has none with that id.
  std::string load(int id) const;
  bool contains(int id) const { return strings_.count(id) != 0; }

 private:
  std::map<int, std::string> strings_;
};

// Replaces each "%1".."%9" with that argument (empty when there is none);
// any other '%' stays as it is.
std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args);

// The process's string table, for the calls below.
void set_string_table(string_table table);
std::string load_string(int id);
void AfxFormatString1(std::string& out, int id, std::string_view arg1);
void AfxFormatString2(std::string& out, int id, std::string_view arg1, std::string_view arg2);

}  // namespace dlg
