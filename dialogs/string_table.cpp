/*
 * Looks texts up by id, an unknown id giving an empty string, and fills in their "%1" marks.
 */
#include "dialogs/string_table.h"

namespace dlg {

std::string string_table::load(int id) const {
  const auto found = strings_.find(id);
  return found != strings_.end() ? found->second : std::string();
}

std::string string_table::format(int id, const std::string& argument) const {
  std::string text = load(id);
  // Searching on after the inserted text keeps an argument that contains "%1" from being replaced
  // without end.
  for (auto at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + argument.size())) {
    text.replace(at, 2, argument);
  }
  return text;
}

}  // namespace dlg
