/*
 * Sends the program's trace texts to the platform's trace under one name, formatted ones at level
 * 0.
 */
#include "config_app/korrin_trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace.h"

void korrin_trace(int level, const char* text) { plat::trace_line("korrin", level, text); }

void korrin_tracef(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer texts are cut to 1023 characters, never overrun.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  korrin_trace(0, text);
}
