#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace plat {
namespace {

std::atomic<clock_source*> replacement{nullptr};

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

void set_clock(clock_source* source) { replacement.store(source); }

}  // namespace plat
