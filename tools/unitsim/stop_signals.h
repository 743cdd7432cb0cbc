// Turns SIGTERM and SIGINT into an event of the loop (a self-pipe), so
// that a stop request is handled between two handlers, never inside one.
#pragma once

#include <csignal>
#include <functional>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/event_loop.h"

namespace unitsim {

class stop_signals {
 public:
  // Only one may exist at a time. Throws std::system_error.
  stop_signals(event_loop& loop, std::function<void()> on_stop);
  ~stop_signals();
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

 private:
  event_loop& loop_;
  plat::unique_fd read_end_;
  plat::unique_fd write_end_;
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

}  // namespace unitsim
