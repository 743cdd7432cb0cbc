// For the installer's tests: the monitors registered with the machine's
// spooler, as name, environment and library.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace installer_testing {

// Compared member by member and printable, so that a failed expectation can show both sides.
struct registration {
  std::string name, environment, library;
  bool operator==(const registration&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const registration& r) {
  return out << "{" << r.name << ", " << r.environment << ", " << r.library << "}";
}

// Asks twice: the first call has no room and only learns the size needed, the second fills a
// buffer of that size. If the second fails, the result is empty, the same as with no monitors
// registered.
inline std::vector<registration> registrations() {
  DWORD needed = 0, count = 0;
  plat::enum_monitors(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::vector<registration> result;
  if (!plat::enum_monitors(nullptr, 2, buffer.data(), needed, &needed, &count)) return result;
  for (DWORD i = 0; i < count; ++i) {
    plat::monitor_info_2 info{};
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    // The names become strings of their own here, so the result does not depend on the buffer.
    result.push_back({info.name, info.environment, info.dll_name});
  }
  return result;
}

}  // namespace installer_testing
