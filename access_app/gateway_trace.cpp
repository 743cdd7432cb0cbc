/*
 * Both hooks format into a fixed buffer on the calling thread's stack and pass the finished line
 * to the platform trace. The one state the threads share here is the atomic switch, tested before
 * any formatting is done.
 */
#include "access_app/gateway_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/trace.h"

namespace {

std::atomic<bool> tracing{false};

constexpr int TRACE_TEXT_SIZE = 1024;
// A dump line shows at most this many bytes of its block.
constexpr int DUMP_BYTES = 200;

}  // namespace

void set_gateway_tracing(bool on) { tracing.store(on); }

void gateway_trace(const char* format, ...) {
  if (!tracing.load()) return;
  char text[TRACE_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  plat::trace_line("gateway", 0, text);
}

void gateway_dump(const ConnectionSide& side, const char* bytes, int count, int direction) {
  if (!tracing.load()) return;
  char text[TRACE_TEXT_SIZE];
  int used = std::snprintf(text, sizeof text, "session %d %s %s %d bytes: ", side.number,
                           side.is_unit_side ? "unit" : "browser", direction == 1 ? "sent" : "received", count);
  // A byte adds at most four characters, as "\x0A" does. Starting one at 1018 used at the latest
  // leaves 1022, so the newline and the closing null still fit in 1024.
  for (int i = 0; i < count && i < DUMP_BYTES && used < TRACE_TEXT_SIZE - 5; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // A backslash is written as \x5C, so that "\x" in a dumped block marks an escaped byte.
    const bool printable = byte >= 0x20 && byte < 0x7F && byte != '\\';
    used += printable ? std::snprintf(text + used, sizeof text - used, "%c", byte)
                      : std::snprintf(text + used, sizeof text - used, "\\x%02X", byte);
  }
  std::snprintf(text + used, sizeof text - used, "\n");
  plat::trace_line("gateway", 1, text);
}
