// For the gateway's tests: the test clock (time moves only when someone
// waits), which also does what a test's peers do at their times: each
// action runs once, as soon as time has come to it.
//
// Used by one thread at a time, like the connection it drives.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"

namespace gateway_testing {

class scripted_clock : public plat::testing::manual_clock {
 public:
  struct action {
    std::chrono::milliseconds at;  // from the clock's start
    std::function<void()> act;
  };

  // `script` in the order of its times; the actions due at once run now.
  explicit scripted_clock(std::vector<action> script) : script_(std::move(script)) { run_due(); }

  void sleep(std::chrono::milliseconds time) override {
    manual_clock::sleep(time);
    run_due();
  }

 private:
  void run_due() {
    const auto now = plat::clock_now().time_since_epoch();
    while (next_ < script_.size() && script_[next_].at <= now) script_[next_++].act();
  }

  std::vector<action> script_;
  std::size_t next_ = 0;
};

}  // namespace gateway_testing
