// Drives of the machine, as its programs see them: C: is the machine's drive
// (a folder inside the machine folder, see machine.h), Z: is the host's
// whole file system, so a program started from any host folder still has a
// current folder. The product keeps and shows drive paths only
// ("C:\Program Files\IP-QLX"); every call that reaches a file, a folder, a
// library or a process turns them into host paths through host_path().
//
// A drive path is taken as Windows takes it: '\' and '/' both separate, a
// path without a drive is relative to the current folder ("\x" to the root
// of the current drive, "C:x" to the current folder when it is on C:, else
// to C:'s root), "." and ".." are resolved and ".." never climbs above a
// drive's root, and a name that is not there exactly matches one that
// differs only in letter case. A path that starts with '/' is a host path,
// as earlier versions stored them: it is taken as it is (each '\' read as
// '/').
//
// Thread-safe: every call reads the machine and the file system afresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace plat {

inline constexpr char MACHINE_DRIVE = 'C';
inline constexpr char HOST_DRIVE = 'Z';

// The host path of `path`. Empty for a drive the machine does not have, for
// drive C: when its folder is missing and cannot be made (a file call on
// either then fails as for a missing path; nothing falls back to another
// drive or to the host's root) and for an empty path.
PLAT_API std::string host_path(std::string_view path);

// The drive path of a host path (relative to the host's working folder when
// it does not start with '/'): on C: when it lies in the machine's drive
// folder, on Z: otherwise. The root of a drive is "C:\"; no other path ends
// in a separator.
PLAT_API std::string drive_path(std::string_view host);

// Whether a path written as `text` is a drive path ("X:\..." or "X:/...").
PLAT_API bool is_drive_path(std::string_view text);

// The current folder as a drive path; empty when the working folder is gone.
PLAT_API std::string current_directory();

// The names in a folder (no "." and ".."), in no particular order; empty
// when it cannot be read.
PLAT_API std::vector<std::string> folder_entries(std::string_view folder);

// Whether anything (file or folder) is at `path`.
PLAT_API bool path_exists(std::string_view path);

}  // namespace plat
