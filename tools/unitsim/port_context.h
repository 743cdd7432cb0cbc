// What the printer ports of one simulator share.
#pragma once

#include <string>
#include <vector>

#include "tools/unitsim/event_loop.h"
#include "tools/unitsim/faults.h"
#include "tools/unitsim/job_store.h"

namespace unitsim {

// Large reads keep the sink far ahead of any sender on loopback.
inline constexpr std::size_t read_buffer_size = 1 << 20;
// The receive buffer of a slow unit: small, so senders feel flow control.
inline constexpr int slow_receive_buffer = 16 * 1024;

struct port_context {
  event_loop& loop;
  job_store& store;
  fault_plan& faults;
  // One buffer for every connection: the loop runs on a single thread and
  // each read is written out before the next.
  std::vector<char>& buffer;
  bool quiet = false;

  void log(const std::string& line) const;
};

}  // namespace unitsim
