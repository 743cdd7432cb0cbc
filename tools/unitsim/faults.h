// The misbehaviour a simulated unit shows its senders, as state shared by
// all printer ports of the process plus a per-connection read throttle.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "tools/unitsim/unit_config.h"

namespace unitsim {

using steady_time = std::chrono::steady_clock::time_point;

// Process-wide fault state: the options, what is left of the resets, and
// the random draws of the random faults.
class fault_plan {
 public:
  // The random faults draw from options.seed, or from a seed of its own.
  explicit fault_plan(const fault_options& options)
      : options_(options),
        resets_left_(options.reset_times),
        end_resets_left_(options.reset_at_end_times),
        seed_(options.seed ? *options.seed : std::random_device{}()),
        random_(seed_) {}

  const fault_options& options() const { return options_; }
  std::uint64_t seed() const { return seed_; }

  // For a new connection: the byte count at which it is reset at random,
  // or none when it is spared.
  std::optional<std::uint64_t> draw_random_reset();
  // The time from now (or from the end of the last outage) to the next
  // outage: exponentially distributed around options().outage_every.
  std::chrono::milliseconds draw_outage_gap();

  // Whether a connection that has received `received` bytes may read more
  // before it is due for a reset: at most this many (max for no limit).
  std::uint64_t bytes_before_reset(std::uint64_t received) const {
    if (resets_left_ == 0) return std::numeric_limits<std::uint64_t>::max();
    return received >= options_.reset_after ? 0 : options_.reset_after - received;
  }
  // Takes one of the resets; false when none is left.
  bool claim_reset() { return claim(resets_left_); }
  // Takes one of the resets at the sender's end; false when none is left.
  bool claim_end_reset() { return claim(end_resets_left_); }

 private:
  static bool claim(unsigned& left) {
    if (left == 0) return false;
    --left;
    return true;
  }

  fault_options options_;
  unsigned resets_left_;
  unsigned end_resets_left_;
  std::uint64_t seed_;
  std::mt19937_64 random_;
};

// A token bucket for one connection: `rate` bytes per second, starting
// empty. Bytes are handed out in steps of about a fiftieth of a second's
// worth, so that a slow connection costs a few wakeups per second instead
// of a read of every few bytes that trickle in; the step stays below half
// of what a slow unit's socket buffer holds, so that a full buffer always
// makes a step. The bucket holds a tenth of a second's worth, so a pause
// is not followed by a burst.
class read_throttle {
 public:
  read_throttle() = default;
  // max_burst: the most handed out at once (the read buffer's size).
  read_throttle(std::uint64_t rate, std::uint64_t max_burst, steady_time now);

  bool limited() const { return rate_ != 0; }
  // Bytes that may be read now: none until a step has built up.
  std::uint64_t available(steady_time now);
  void consume(std::uint64_t bytes);
  // When available() will give at least a step.
  steady_time next_chunk_time() const;

  std::uint64_t step() const { return step_; }
  std::uint64_t capacity() const { return capacity_; }

 private:
  std::uint64_t rate_ = 0;
  std::uint64_t step_ = 0;
  std::uint64_t capacity_ = 0;
  double tokens_ = 0;  // bytes
  steady_time last_{};
};

}  // namespace unitsim
