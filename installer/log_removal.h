// Removing an installation as its install log lists it (install_log.h): the
// work of the machine's uninst.exe, which qinstall --remove does as well when
// an installation stopped before the machine had one.
//
// Not safe for use from several threads; it reports on standard output and
// standard error under the name of the program that calls it.
#pragma once

#include <string>

namespace install_log {

enum class removal {
  gone,        // everything listed, and then the log, is gone
  stayed,      // something listed could not be removed; the log stays for another run
  unreadable,  // the log cannot be read or is no install log
};

// Removes the entries of the log at `path` (a drive path or a host path) in
// reverse order, the folders after everything else (a folder only when it is
// empty), passing over entries already gone, then the log itself when
// nothing but folders stayed. Each step is reported, failures as
// "<program>: ...".
removal remove_installation(const std::string& path, const char* program);

}  // namespace install_log
