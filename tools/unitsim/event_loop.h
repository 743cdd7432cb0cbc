// A single-threaded poll loop: descriptors with a handler each, and timers.
//
// Everything the simulator does (printer ports now, other protocols later)
// plugs in here as a handler; nothing blocks, so one thread serves every
// unit. Handlers may watch, unwatch, add and cancel timers freely while
// they run, including removing themselves.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace unitsim {

class event_loop {
 public:
  using clock = std::chrono::steady_clock;
  // Receives the poll revents (POLLIN, POLLOUT, POLLERR, POLLHUP, ...).
  using io_handler = std::function<void(short revents)>;
  using timer_handler = std::function<void()>;
  using timer_id = std::uint64_t;

  event_loop() = default;
  event_loop(const event_loop&) = delete;
  event_loop& operator=(const event_loop&) = delete;

  // Calls handler whenever poll reports one of events on fd; errors and
  // hangups are always reported. Replaces an earlier registration of fd.
  void watch(int fd, short events, io_handler handler);
  // Changes the events of a watched descriptor, keeping its handler.
  void change(int fd, short events);
  // Forgets fd; its handler is not called again, even later in the same
  // round of events. Unknown descriptors are ignored.
  void unwatch(int fd);
  bool watching(int fd) const { return watches_.count(fd) != 0; }

  // Timers fire once, in order of time and then of creation.
  timer_id at(clock::time_point when, timer_handler handler);
  timer_id after(clock::duration delay, timer_handler handler) {
    return at(clock::now() + delay, std::move(handler));
  }
  // Runs handler from the loop soon, after the current handler returns.
  timer_id post(timer_handler handler) { return at(clock::now(), std::move(handler)); }
  // Cancelling a timer that fired or was cancelled already is harmless.
  void cancel(timer_id id);

  // Runs until stop() is called (from a handler).
  void run();
  void stop() { stopping_ = true; }

 private:
  struct watch_entry {
    short events = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<io_handler> handler;
  };
  using timer_key = std::pair<clock::time_point, timer_id>;

  void run_due_timers();
  void poll_once();

  std::unordered_map<int, watch_entry> watches_;
  std::map<timer_key, timer_handler> timers_;
  std::unordered_map<timer_id, clock::time_point> timer_times_;
  std::uint64_t next_generation_ = 1;
  timer_id next_timer_ = 1;
  bool stopping_ = false;
  std::vector<pollfd> pollfds_;
  std::vector<std::uint64_t> generations_;
};

}  // namespace unitsim
