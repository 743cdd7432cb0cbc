/*
 * Sends formatted lines to standard output until free_console() clears a process-wide flag, and to
 * the trace from then on.
 */
#include "platform/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/trace.h"

namespace plat {
namespace {
std::atomic<bool> attached{true};
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (attached.load()) {
    std::vprintf(format, args);
  } else {
    char line[1024];
    // Longer text is cut to 1023 characters, still ended by a zero.
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    trace_line("console", 0, text.c_str());
  }
  va_end(args);
}

void free_console() { attached = false; }

}  // namespace plat
