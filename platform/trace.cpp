/*
 * Sends trace lines to a test sink, to stderr, to a file or nowhere. The first line after a start
 * or reset looks the route up, and `current` keeps the answer for later calls. A route of discard
 * is seen without taking the lock, so dropped lines cost little; all else happens under `guard`.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/machine_settings.h"

namespace plat {
namespace {

enum class route : int { unknown, discard, stderr_stream, file, sink };

std::atomic<route> current{route::unknown};
std::mutex guard;            // guards everything below
std::FILE* output = nullptr;
trace_sink test_sink;

std::string configured_route() {
  if (const char* named = std::getenv("QUILLON_TRACE"); named != nullptr) return named;
  return machine_setting("Trace", "");
}

// Called with `guard` held.
void close_output() {
  // stderr belongs to the process and must stay open.
  if (output != nullptr && output != stderr) std::fclose(output);
  output = nullptr;
}

// Called with `guard` held.
route resolve() {
  const std::string where = configured_route();
  if (where.empty()) return route::discard;
  if (where == "stderr") {
    output = stderr;
    return route::stderr_stream;
  }
  const int fd = open_file(host_path(where), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
  output = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  // fdopen takes over the descriptor only on success; after a failure it is still ours to close.
  if (output == nullptr && fd >= 0) ::close(fd);
  return output != nullptr ? route::file : route::discard;
}

}  // namespace

void trace_line(const char* source, int level, const char* text) {
  if (current.load(std::memory_order_acquire) == route::discard) return;
  std::lock_guard lock(guard);
  route now = current.load();
  if (now == route::unknown) {
    now = resolve();
    current.store(now, std::memory_order_release);
  }
  if (now == route::sink) {
    // Runs with `guard` held, so a sink must not call trace_line, set_trace_sink or trace_reset.
    test_sink(source, level, text);
    return;
  }
  // Also reached when another thread settled on discard after the unlocked check above.
  if (output == nullptr) return;
  if (text == nullptr) {
    if (level == 2) {
      close_output();
      current.store(route::unknown);
    }
    return;
  }
  std::fprintf(output, "%s[%d] %s\n", source, level, text);
  std::fflush(output);
}

void set_trace_sink(trace_sink sink) {
  std::lock_guard lock(guard);
  close_output();
  test_sink = std::move(sink);
  current.store(test_sink ? route::sink : route::unknown);
}

void trace_reset() {
  std::lock_guard lock(guard);
  close_output();
  test_sink = nullptr;
  current.store(route::unknown);
}

}  // namespace plat
