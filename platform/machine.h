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

// What names the machine folder (QUILLON_ROOT, or the state folder that
// XDG_STATE_HOME or HOME give), as one text: while it stays the same, so
// does the machine. Cheap: it reads the environment and touches no file.
PLAT_API std::string machine_identity();

// The machine folder; created on first use. Returns an empty string when it
// cannot be made.
PLAT_API std::string machine_root();

// The host folder that holds drive C: of the machine (drives.h maps drive
// paths onto it; windows_folders.h has the folders on it that depend on
// which Windows the machine plays).
PLAT_API std::string drive_c();

// The registry database of the machine.
PLAT_API std::string registry_file();

// `path`, made (with its parents, host_files.h modes) when missing; empty
// when it cannot be.
PLAT_API std::string ensure_folder(std::string path);

// Joins a folder and a name with a backslash, as the product joins them: no
// check whether the folder already ends in one (drive paths take a doubled
// separator as one).
PLAT_API std::string path_join(std::string_view folder, std::string_view name);

}  // namespace plat
