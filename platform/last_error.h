// The calling thread's last error: one value per thread, shared by every
// library of the process (the monitor sets it, the spooler reads it).
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

PLAT_API DWORD get_last_error();
PLAT_API void set_last_error(DWORD code);

}  // namespace plat
