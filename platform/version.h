// The version query of the stand-in machine. Which Windows the machine plays
// is a setting of the machine (see machine_settings.h): platform id 2 (Windows
// NT, build 1381) by default, or 1 (Windows 95, build 950).
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct os_version_info {
  DWORD major_version;
  DWORD minor_version;
  DWORD build_number;
  DWORD platform_id;
};

// Fills `info`; FALSE (last error set) when the machine cannot be asked.
PLAT_API BOOL get_version(os_version_info* info);

// The platform id alone; 0 when the machine cannot be asked.
PLAT_API DWORD platform_id();

}  // namespace plat
