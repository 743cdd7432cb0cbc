// A clock for tests, in place of the machine's for the object's life: time
// moves only when someone sleeps (or waits for a descriptor that is not
// ready), by exactly what was asked, and every sleep is kept for the test
// to read. A sleep gives the processor away once, so a
// waiting loop still lets other threads and the network move, but no test
// waits on the wall clock.
#pragma once

#include <poll.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace plat::testing {

class manual_clock : public clock_source {
 public:
  manual_clock() { set_clock(this); }
  ~manual_clock() override { set_clock(nullptr); }
  manual_clock(const manual_clock&) = delete;
  manual_clock& operator=(const manual_clock&) = delete;

  clock_time now() override {
    std::lock_guard lock(guard_);
    return now_;
  }
  void sleep(std::chrono::milliseconds time) override {
    {
      std::lock_guard lock(guard_);
      now_ += time;
      sleeps_.push_back(time);
    }
    std::this_thread::yield();
  }
  // Readable now, or a sleep of `time`: no real time passes waiting.
  bool wait_readable(int descriptor, std::chrono::milliseconds time) override {
    return ready_or_sleep(descriptor, POLLIN, time);
  }
  // Writable now, or a sleep of `time`.
  bool wait_writable(int descriptor, std::chrono::milliseconds time) override {
    return ready_or_sleep(descriptor, POLLOUT, time);
  }
  // The sleeps so far, in order.
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(guard_);
    return sleeps_;
  }

 private:
  bool ready_or_sleep(int descriptor, short events, std::chrono::milliseconds time) {
    pollfd entry{descriptor, events, 0};
    if (::poll(&entry, 1, 0) > 0) return true;
    sleep(time);
    return false;
  }

  std::mutex guard_;  // guards now_ and sleeps_
  clock_time now_{};
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace plat::testing
