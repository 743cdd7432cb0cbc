#include "dialogs/string_table.h"

#include <mutex>
#include <vector>

namespace dlg {
namespace {

std::mutex table_guard;  // guards `program_table`
string_table program_table;

}  // namespace

std::string string_table::load(int id) const {
  const auto found = strings_.find(id);
  return found != strings_.end() ? found->second : std::string();
}

std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> values(args);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < values.size()) out += values[index];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void set_string_table(string_table table) {
  std::lock_guard lock(table_guard);
  program_table = std::move(table);
}

std::string load_string(int id) {
  std::lock_guard lock(table_guard);
  return program_table.load(id);
}

void AfxFormatString1(std::string& out, int id, std::string_view arg1) {
  out = format_message(load_string(id), {arg1});
}

void AfxFormatString2(std::string& out, int id, std::string_view arg1, std::string_view arg2) {
  out = format_message(load_string(id), {arg1, arg2});
}

}  // namespace dlg
