// libostrav.so: the monitor registration calls of the installation. Each has
// the shape an installation script calls a library function with (a window,
// a number and a text); only the text is used.
#pragma once

#include <cstdint>

#define OSTRAV_API extern "C" __attribute__((visibility("default")))

// 1 when a monitor of that name (letter case aside) is registered, else 0.
OSTRAV_API int isMonitorInstalled(void* window, std::int32_t* value, const char* text);

// Registers the monitor "NAME|LIBRARY" for this machine's environment: 1 on
// success. On failure vxIns tells the user in a box and returns 0;
// vxInstallMonitor returns 0 without a word.
OSTRAV_API int vxIns(void* window, std::int32_t* value, const char* text);
OSTRAV_API int vxInstallMonitor(void* window, std::int32_t* value, const char* text);

// Removes the registration of the monitor named: 1 on success, else 0.
OSTRAV_API int vxDeleteMonitor(void* window, std::int32_t* value, const char* text);

// The names as a program looks them up.
using ostrav_fn = int (*)(void* window, std::int32_t* value, const char* text);
