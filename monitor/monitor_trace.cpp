/*
 * Sends the monitor's trace texts to the platform's trace_line under one tag; formatted texts are
 * first cut to 511 characters.
 */
#include "monitor/monitor_trace.h"

#include <cstdio>

#include "platform/trace.h"

void monitor_trace(int level, const char* text) { plat::trace_line("brevik", level, text); }

void monitor_tracef(int level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  monitor_trace(level, text);
}
