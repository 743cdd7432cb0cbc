// The monitor's trace facility. monitor_trace takes a finished text and its
// level (0 detail, 1 notable steps and failures, 2 close) and hands it to the
// machine's trace route, which drops it unless tracing is switched on.
#pragma once

#include <cstdarg>

void monitor_trace(int level, const char* text);

// Formats into a 512-byte buffer and traces it.
void monitor_tracef(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
