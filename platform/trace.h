// Where the programs' trace lines go. By default nowhere: a line is dropped
// at once. The QUILLON_TRACE environment variable, or else the machine's
// "Trace" setting, routes the lines with their source and level to "stderr"
// or to a file (appended). The route is looked up at the first line of a
// process and kept; trace_reset makes the next line look it up again.
//
// Thread-safe: lines from several threads are written whole.
#pragma once

#include <functional>

#include "platform/export.h"

namespace plat {

// One trace line from `source` (a short program name) at `level`. A null
// text at level 2 closes the route (the file is closed).
PLAT_API void trace_line(const char* source, int level, const char* text);

// Tests take the lines themselves; an empty sink goes back to the route.
using trace_sink = std::function<void(const char* source, int level, const char* text)>;
PLAT_API void set_trace_sink(trace_sink sink);

PLAT_API void trace_reset();

}  // namespace plat
