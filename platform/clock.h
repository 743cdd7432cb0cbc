// The machine's time: every wait the product and the stand-in spooler make
// goes through clock_now(), clock_sleep() and the waits for a descriptor, on
// the steady clock unless a test has put a clock of its own in its place.
//
// Thread-safe: the clock in force is one pointer for the whole process.
#pragma once

#include <chrono>
#include <ctime>

#include "platform/export.h"

namespace plat {

using clock_time = std::chrono::steady_clock::time_point;

// A source of time. Its calls may come from any thread at once.
class clock_source {
 public:
  virtual ~clock_source() = default;
  virtual clock_time now() = 0;
  virtual void sleep(std::chrono::milliseconds time) = 0;
  // Waits until `descriptor` is readable (data, its end or an error) or
  // `time` has passed; true when it is readable.
  virtual bool wait_readable(int descriptor, std::chrono::milliseconds time) = 0;
  // Waits until `descriptor` can take data (or has an error) or `time` has
  // passed; true when it can.
  virtual bool wait_writable(int descriptor, std::chrono::milliseconds time) = 0;
};

PLAT_API clock_time clock_now();
PLAT_API void clock_sleep(std::chrono::milliseconds time);
// A sleep that ends early when `descriptor` becomes readable; true then.
PLAT_API bool clock_wait_readable(int descriptor, std::chrono::milliseconds time);
// A sleep that ends early when `descriptor` can take data; true then.
PLAT_API bool clock_wait_writable(int descriptor, std::chrono::milliseconds time);

// The calendar time in whole seconds since 1970, as the clock in force tells
// it: the system's calendar time at the process's first call, plus how far
// clock_now() is from the steady clock's time at that call. On the steady
// clock it never steps back; a replaced clock drives it second by second.
PLAT_API std::time_t clock_calendar_time();

// Puts `source` (not owned; it must outlive its use) in place of the steady
// clock for the whole process; null puts the steady clock back.
PLAT_API void set_clock(clock_source* source);

}  // namespace plat
