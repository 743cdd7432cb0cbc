// Whether a program running as root may use the machine: root loads the
// machine's libraries and opens its registry, so none of the folders on the
// way to them (the machine folder, C:, C:\Windows, the system folder) nor the
// registry file may be changeable by another user. The check of sshd's
// StrictModes: each must be owned by root and not writable by group or
// others.
//
// Thread-safe: the functions keep no state (the system folder is read from
// the machine's registry, after the registry file has passed).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/export.h"

namespace plat {

// Empty when the host path `path` is owned by `owner` and not writable by
// group or others (or is not there); otherwise one line naming the path and
// the command that fixes it, as "PATH is writable by group or others (chmod
// go-w PATH)".
PLAT_API std::string untrusted_path(const std::string& path, uid_t owner);

// For a process whose effective user is root: the first of the machine's
// paths above that another user could change, as untrusted_path() says it;
// empty when every one is safe, or when the process does not run as root.
PLAT_API std::string root_refusal();

}  // namespace plat
