// For the gateway's tests with threads: the test clock (time moves only
// when someone waits, by what was asked), where each sleep and each wait
// that finds nothing also takes a real millisecond. Threads that wait in
// loops (an idle listener, a connection waiting for its peer) then cannot
// run the clock far ahead of a thread that is still on its way to its own
// first wait; no test waits on the wall clock for a deadline all the same.
//
// Thread-safe, as the test clock is.
#pragma once

#include <chrono>
#include <thread>

#include "platform/testing/manual_clock.h"

namespace gateway_testing {

class paced_clock : public plat::testing::manual_clock {
 public:
  void sleep(std::chrono::milliseconds time) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manual_clock::sleep(time);
  }
};

}  // namespace gateway_testing
