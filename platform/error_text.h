// Error codes of the stand-in machine in words, for the programs' messages.
//
// Thread-safe: no state.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

// What went wrong, with the code: "the registry's disk is full (error 112)";
// a code without words of its own is shown as "error N".
PLAT_API std::string error_text(DWORD code);

}  // namespace plat
