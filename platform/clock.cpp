/*
 * Routes each time call through one atomic pointer: while it is null the call goes to the steady
 * clock, the thread's sleep or poll(), otherwise to the source that set_clock() stored. Each call
 * loads the pointer once, so a single source serves it even if set_clock() runs meanwhile.
 * Calendar time is worked out from clock_now(), so it follows whichever source is in force.
 */
#include "platform/clock.h"

#include <poll.h>

#include <atomic>
#include <thread>

namespace plat {
namespace {

std::atomic<clock_source*> replacement{nullptr};

// The system's calendar time and the steady clock's time, read together once.
struct calendar_anchor {
  std::chrono::system_clock::time_point calendar = std::chrono::system_clock::now();
  clock_time steady = std::chrono::steady_clock::now();
};

// Waits up to `time` for `events` on `descriptor`; true when one came.
bool wait_for(int descriptor, short events, std::chrono::milliseconds time) {
  pollfd entry{descriptor, events, 0};
  return ::poll(&entry, 1, static_cast<int>(time.count())) > 0;
}

}  // namespace

clock_time clock_now() {
  clock_source* source = replacement.load();
  return source != nullptr ? source->now() : std::chrono::steady_clock::now();
}

void clock_sleep(std::chrono::milliseconds time) {
  clock_source* source = replacement.load();
  if (source != nullptr) {
    source->sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

bool clock_wait_readable(int descriptor, std::chrono::milliseconds time) {
  clock_source* source = replacement.load();
  if (source != nullptr) return source->wait_readable(descriptor, time);
  return wait_for(descriptor, POLLIN, time);
}

bool clock_wait_writable(int descriptor, std::chrono::milliseconds time) {
  clock_source* source = replacement.load();
  if (source != nullptr) return source->wait_writable(descriptor, time);
  return wait_for(descriptor, POLLOUT, time);
}

std::time_t clock_calendar_time() {
  // Made once, on the first call, even when threads race to it. It reads the real clocks directly,
  // so a replacement in force at that moment shows up only in the difference below.
  static const calendar_anchor anchor;
  const auto moved = std::chrono::duration_cast<std::chrono::system_clock::duration>(clock_now() - anchor.steady);
  return std::chrono::system_clock::to_time_t(anchor.calendar + moved);
}

void set_clock(clock_source* source) { replacement.store(source); }

}  // namespace plat
