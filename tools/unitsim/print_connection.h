// One connection to a printer port: its bytes go to one job file, read as
// fast as possible or as slowly and unreliably as the faults say.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/faults.h"
#include "tools/unitsim/job_store.h"
#include "tools/unitsim/port_context.h"

namespace unitsim {

class print_connection {
 public:
  // Called once, from the loop, when the job is stored; the connection may
  // then be destroyed (but not from inside the call).
  using done_handler = std::function<void()>;

  print_connection(port_context& context, plat::unique_fd socket, job_file file, std::string peer,
                   done_handler on_done);
  ~print_connection();
  print_connection(const print_connection&) = delete;
  print_connection& operator=(const print_connection&) = delete;

  // Starts reading.
  void start();
  // Takes what has already arrived and stores the job as it stands (.job),
  // for a shutdown.
  void finish_now();
  // Resets the connection at once and stores what was read (.reset): the
  // unit went down.
  void reset_now();
  // Ends a pause (a stall, or the wait for the read rate) at once; a
  // throttled connection then waits again as its rate says.
  void resume_now();
  bool finished() const { return !socket_.valid(); }

 private:
  void watch();
  void pump();
  void pause_until(steady_time when);
  void resume();
  void reset();
  void end(job_end how);

  port_context& context_;
  plat::unique_fd socket_;
  job_file file_;
  std::string peer_;
  done_handler on_done_;
  read_throttle throttle_;
  std::uint64_t received_ = 0;
  // Where a random reset is due, if this connection drew one.
  std::optional<std::uint64_t> random_reset_at_;
  bool stalled_ = false;
  event_loop::timer_id resume_timer_ = 0;
};

}  // namespace unitsim
