// Template body of pack_answer (included by spooler_internal.h).
#include <cstring>

#include "platform/last_error.h"

namespace plat::spooler {

template <typename Info>
BOOL pack_answer(const std::vector<std::vector<std::string>>& rows, BYTE* buffer, DWORD size, DWORD* needed,
                 DWORD* returned, Info (*fill)(const std::vector<char*>& texts)) {
  std::size_t total = 0;
  for (const auto& row : rows) {
    total += sizeof(Info);
    for (const auto& text : row) total += text.size() + 1;
  }
  *needed = static_cast<DWORD>(total);
  *returned = 0;
  if (total > size || (total > 0 && buffer == nullptr)) {
    set_last_error(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* end = buffer + size;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<char*> texts;
    for (const auto& text : rows[i]) {
      end -= text.size() + 1;
      std::memcpy(end, text.c_str(), text.size() + 1);
      texts.push_back(reinterpret_cast<char*>(end));
    }
    const Info info = fill(texts);
    std::memcpy(buffer + i * sizeof(Info), &info, sizeof info);
  }
  *returned = static_cast<DWORD>(rows.size());
  return TRUE;
}

}  // namespace plat::spooler
