// How many handles of the stand-in machine a process holds, as
// GetProcessHandleCount tells of a Windows process: its open registry keys
// and printer handles. Sockets and files are the host's descriptors, which
// /proc/self/fd counts.
//
// Thread-safe.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

// The count of this process's open handles into `*count`: TRUE, or FALSE
// with ERROR_INVALID_PARAMETER when `count` is null.
PLAT_API BOOL get_process_handle_count(DWORD* count);

}  // namespace plat
