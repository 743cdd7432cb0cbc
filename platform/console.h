// The process's console. Programs print their diagnostic lines to standard
// output; a program that runs without a console (the spooler, a dialog
// program) frees it, and its lines then go to the trace route as "console".
//
// Thread-safe.
#pragma once

#include "platform/export.h"

namespace plat {

PLAT_API void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
PLAT_API void free_console();

}  // namespace plat
