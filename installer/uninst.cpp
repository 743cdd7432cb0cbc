// uninst: removes what an installation made, as its install log lists it,
// and then the log itself.
//
//   uninst -f"<install folder>\<log>.isu"
//
// Paths are drive paths of the machine or host paths (drives.h).
// The quotes are part of the argument, as the product writes it; an argument
// without them is taken as well. Entries go in reverse order, the folders
// after everything else (a folder is removed only when it is empty); entries
// already gone are passed over. When anything else stays, so does the log,
// for another run (log_removal.h).
//
// Exit code: 0 when everything listed is gone, 1 when something stays, 2 for
// a bad argument or a log that cannot be read.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "installer/log_removal.h"

namespace {

using install_log::removal;

constexpr int GONE = 0;
constexpr int STAYED = 1;
constexpr int BAD = 2;

// The log's path from "-f<path>" or "-f\"<path>\"".
std::optional<std::string> log_path(std::string_view argument) {
  if (argument.size() < 3 || argument[0] != '-' || (argument[1] != 'f' && argument[1] != 'F')) return std::nullopt;
  std::string_view path = argument.substr(2);
  const bool opens = path.front() == '"';
  const bool closes = path.size() >= 2 && path.back() == '"';
  if (opens != closes) return std::nullopt;
  if (opens) path = path.substr(1, path.size() - 2);
  if (path.empty() || path.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> path = argc == 2 ? log_path(argv[1]) : std::nullopt;
  if (!path) {
    std::fputs("usage: uninst -f\"INSTALL-LOG\"\n", stderr);
    return BAD;
  }
  switch (install_log::remove_installation(*path, "uninst")) {
    case removal::gone: return GONE;
    case removal::stayed: return STAYED;
    case removal::unreadable: return BAD;
  }
  return BAD;
}
