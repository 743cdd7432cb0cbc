// Checked writes on file descriptors, shared by the machine's own files and
// the tools: every failure comes back as its errno, so the caller can tell
// the real cause ("No space left on device").
//
// Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/export.h"

namespace plat {

// Writes all of `data` to `fd`, a short or interrupted write retried; the
// cause on failure.
PLAT_API std::error_code write_all(int fd, std::string_view data);

// Makes the names in `folder` durable (a file just made or renamed there);
// the cause on failure.
PLAT_API std::error_code sync_folder(const std::string& folder);

}  // namespace plat
