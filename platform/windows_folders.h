// The folders of the machine's Windows installation on its drive C:, which
// depend on the Windows the machine plays.
//
// Thread-safe: every call reads the machine afresh and keeps no state.
#pragma once

#include <string>

#include "platform/export.h"

namespace plat {

// C:\Windows and its system folder ("System32" on Windows NT, "System" on
// Windows 95), as drive paths (drives.h); each made when missing. Empty when
// it cannot be made.
PLAT_API std::string windows_folder();
PLAT_API std::string system_folder();

}  // namespace plat
