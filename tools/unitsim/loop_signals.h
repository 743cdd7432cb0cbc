// Turns the signals unitsim answers to into events of the loop (a
// self-pipe), so that each is handled between two handlers, never inside
// one: SIGTERM and SIGINT stop the run, SIGUSR1 ends the faults' waits.
//
// Made, used and dropped on the event loop's thread.
#pragma once

#include <csignal>
#include <functional>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/event_loop.h"

namespace unitsim {

class loop_signals {
 public:
  // Only one may exist at a time. Throws std::system_error.
  loop_signals(event_loop& loop, std::function<void()> on_stop, std::function<void()> on_end_waits);
  ~loop_signals();
  loop_signals(const loop_signals&) = delete;
  loop_signals& operator=(const loop_signals&) = delete;

 private:
  void dispatch();

  event_loop& loop_;
  std::function<void()> on_stop_;
  std::function<void()> on_end_waits_;
  plat::unique_fd read_end_;
  plat::unique_fd write_end_;
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
  struct sigaction old_usr1_ {};
};

}  // namespace unitsim
