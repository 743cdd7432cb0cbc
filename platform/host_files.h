// What the machine makes on the host gets the same modes whatever the umask
// of the program that makes it: folders and programs 0755, other files 0644.
// A machine made by root under umask 000 is then no more open to other users
// than one made under 022 (root_trust.h refuses one that is).
//
// Thread-safe: the functions keep no state; two threads (or processes) that
// make the same folder or file both succeed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/export.h"

namespace plat {

inline constexpr mode_t folder_mode = 0755;
inline constexpr mode_t file_mode = 0644;
inline constexpr mode_t program_mode = 0755;

// Makes `path` and its missing parents, each made one with folder_mode.
// Returns the cause when one cannot be made (or a part is not a folder).
PLAT_API std::error_code make_folders(const std::string& path);

// As make_folders, for the folder `path` alone: its parent must be there.
// Succeeds when the folder is there already.
PLAT_API std::error_code make_folder(const std::string& path);

// open(2) with O_CREAT among `flags`: a file it makes gets exactly `mode`.
// A file there already keeps its mode (unless `flags` has O_EXCL, when it
// fails with EEXIST). Returns the descriptor, or -1 with errno.
PLAT_API int open_file(const std::string& path, int flags, mode_t mode = file_mode);

// The file at `path` opened for writing from its start, as fopen's "wb" opens
// it, a new one made with file_mode; null with errno.
PLAT_API std::FILE* rewrite_file(const std::string& path);

}  // namespace plat
