/*
 * Draws the random faults from one seeded generator and meters reads with a token bucket. A caller
 * asks the bucket what is available, reports what it read through consume, and sleeps until
 * next_chunk_time when it gets nothing. Tokens are counted as of the last time given to available,
 * and the next time is reckoned from there.
 */
#include "tools/unitsim/faults.h"

#include <algorithm>
#include <cmath>

namespace unitsim {

namespace {
constexpr std::uint64_t steps_per_second = 50;
constexpr std::uint64_t max_step = 8 * 1024;
constexpr std::uint64_t bursts_per_second = 10;
}  // namespace

std::optional<std::uint64_t> fault_plan::draw_random_reset() {
  if (options_.random_reset_percent == 0) return std::nullopt;
  // The draw is 0 to 99, so 30 percent resets on 0 to 29 and 100 percent resets every time.
  if (std::uniform_int_distribution<unsigned>(0, 99)(random_) >= options_.random_reset_percent) return std::nullopt;
  return std::uniform_int_distribution<std::uint64_t>(0, options_.random_reset_range)(random_);
}

std::chrono::milliseconds fault_plan::draw_outage_gap() {
  // The mean must be above zero, as its inverse is the rate of the distribution.
  const double mean = static_cast<double>(options_.outage_every.count());
  const double gap = std::exponential_distribution<double>(1.0 / mean)(random_);
  // At least a millisecond, and never so far off that the clock overflows.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(gap, 1.0, 1000.0 * mean)));
}

read_throttle::read_throttle(std::uint64_t rate, std::uint64_t max_burst, steady_time now)
    : rate_(rate), last_(now) {
  const std::uint64_t burst_cap = std::max<std::uint64_t>(max_burst, 1);
  // At 1 MiB/s a fiftieth is 20971 bytes, cut to 8192; at 3 B/s it is 0, raised to 1.
  step_ = std::clamp<std::uint64_t>(rate / steps_per_second, 1, std::min(max_step, burst_cap));
  capacity_ = std::clamp<std::uint64_t>(rate / bursts_per_second, step_, burst_cap);
}

std::uint64_t read_throttle::available(steady_time now) {
  if (rate_ == 0) return std::numeric_limits<std::uint64_t>::max();
  if (now > last_) {
    const std::chrono::duration<double> elapsed = now - last_;
    tokens_ = std::min(tokens_ + elapsed.count() * static_cast<double>(rate_),
                       static_cast<double>(capacity_));
    last_ = now;
  }
  // Only the returned value is rounded down; the fraction stays in tokens_, so slow rates lose
  // nothing.
  const auto whole = static_cast<std::uint64_t>(tokens_);
  return whole >= step_ ? whole : 0;
}

void read_throttle::consume(std::uint64_t bytes) {
  tokens_ = std::max(0.0, tokens_ - static_cast<double>(bytes));
}

steady_time read_throttle::next_chunk_time() const {
  const double missing = static_cast<double>(step_) - tokens_;
  // From an empty bucket at 1000 B/s, the 20 missing bytes take 20 ms, plus one nanosecond.
  if (rate_ == 0 || missing <= 0) return last_;
  // Round up so that the step really is there when we look again.
  const double nanos = std::ceil(missing * 1e9 / static_cast<double>(rate_)) + 1;
  return last_ + std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

}  // namespace unitsim
