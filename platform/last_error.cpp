/*
 * Keeps the error code in a thread-local variable, initially 0.
 */
#include "platform/last_error.h"

namespace plat {
namespace {
thread_local DWORD last_error = 0;
}

DWORD get_last_error() { return last_error; }
void set_last_error(DWORD code) { last_error = code; }

}  // namespace plat
