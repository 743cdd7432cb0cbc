// Runs the library's entry point when the shared library is loaded and
// unloaded, as the platform's loader does.
#include "monitor/entry_points.h"

namespace {

__attribute__((constructor)) void on_load() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void on_unload() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace
