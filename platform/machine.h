// The stand-in machine: one folder on disk that holds a whole workstation
// (its registry, its drive C: and its spooler state). QUILLON_ROOT names the
// folder; without it the machine lives in the user's state folder.
//
// Thread-safe: every function reads the environment afresh and keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

// The machine folder; created (with its drive C:, Windows and system folders)
// on first use. Returns an empty string when it cannot be made.
PLAT_API std::string machine_root();

// Drive C: of the machine, its Windows folder and its system folder
// ("System32" on Windows NT, "System" on Windows 95).
PLAT_API std::string drive_c();
PLAT_API std::string windows_folder();
PLAT_API std::string system_folder();

// The registry database of the machine.
PLAT_API std::string registry_file();

// Joins a folder and a name with the native separator, as the product joins
// them with a backslash: no check whether the folder already ends in one.
PLAT_API std::string path_join(std::string_view folder, std::string_view name);

}  // namespace plat
