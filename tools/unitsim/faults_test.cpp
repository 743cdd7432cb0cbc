/*
 * Checks the throttle and the fault plan without sleeping or opening connections. The throttle
 * takes the time as an argument, so the tests step through made-up times from a zero time point
 * and compare exact byte counts. The random faults are judged over thousands of draws from fixed
 * seeds, with tolerances wide enough for chance yet narrow enough to catch a wrong rate or range.
 */
#include "tools/unitsim/faults.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

using namespace std::chrono_literals;

// Larger than the steps and bucket sizes of the rates used with it, so it does not limit them.
constexpr std::uint64_t big_buffer = 1 << 20;

TEST(ReadThrottle, StartsEmptyAndHandsOutStepsAtTheRate) {
  const steady_time t0{};
  // 1000 B/s gives a step of 1000 / 50 = 20 bytes and a bucket of 1000 / 10 = 100.
  read_throttle throttle(1000, big_buffer, t0);
  ASSERT_TRUE(throttle.limited());
  EXPECT_EQ(throttle.step(), 20u);
  EXPECT_EQ(throttle.capacity(), 100u);
  EXPECT_EQ(throttle.available(t0), 0u);
  // Less than a step: nothing yet.
  EXPECT_EQ(throttle.available(t0 + 15ms), 0u);
  // The 15 bytes refused above were kept, and 35 ms more bring the total to 50.
  EXPECT_EQ(throttle.available(t0 + 50ms), 50u);
  // A tenth of a second's worth at most: no burst after a pause.
  EXPECT_EQ(throttle.available(t0 + 10s), 100u);
  throttle.consume(60);
  EXPECT_EQ(throttle.available(t0 + 10s), 40u);
  // Leaves 10 bytes, half a step, so the next look at the same moment gives nothing.
  throttle.consume(30);
  EXPECT_EQ(throttle.available(t0 + 10s), 0u);
}

TEST(ReadThrottle, NextChunkIsWhenAStepHasBuiltUp) {
  const steady_time t0{};
  read_throttle throttle(1000, big_buffer, t0);
  const steady_time next = throttle.next_chunk_time();
  EXPECT_GE(next, t0 + 20ms);
  EXPECT_LE(next, t0 + 21ms);
  // Looking at exactly the promised time must find the whole step, or the caller would wake for
  // nothing.
  EXPECT_EQ(throttle.available(next), 20u);
}

TEST(ReadThrottle, NoCrumbsBetweenSteps) {
  // Reading back to back at a high rate must not be allowed a few bytes
  // at a time: that is a busy loop.
  const steady_time t0{};
  read_throttle throttle(1 << 20, big_buffer, t0);
  EXPECT_EQ(throttle.step(), 8u * 1024);
  const steady_time first = throttle.next_chunk_time();
  throttle.consume(throttle.available(first));
  // 5 us brings about 5 bytes and 1 ms about 1049, both far below the step of 8192.
  EXPECT_EQ(throttle.available(first + 5us), 0u);
  EXPECT_EQ(throttle.available(first + 1ms), 0u);
  // A whole step takes about 7.8 ms at this rate, counted from the read that emptied the bucket.
  EXPECT_GE(throttle.next_chunk_time(), first + 7ms);
}

TEST(ReadThrottle, AverageRateHoldsOverManyReads) {
  const struct {
    std::uint64_t rate;
    std::uint64_t read_size;  // what the socket holds at each look
  } cases[] = {{65536, big_buffer}, {65536, 100}, {1 << 20, 16 * 1024}, {300, big_buffer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " B/s, reads of " + std::to_string(c.read_size));
    steady_time now{};
    read_throttle throttle(c.rate, big_buffer, now);
    std::uint64_t total = 0;
    int wakeups = 0;
    while (now < steady_time{} + 10s) {
      now = throttle.next_chunk_time();
      // With reads of 100 bytes at 65536 B/s, most of the 1310 byte step stays in the bucket and
      // the next step is soon complete.
      const std::uint64_t got = std::min(throttle.available(now), c.read_size);
      ASSERT_GT(got, 0u);
      throttle.consume(got);
      total += got;
      ++wakeups;
    }
    if (c.read_size >= throttle.step()) {
      // The allowance is a little over a tenth of a second's worth, about one bucket.
      EXPECT_NEAR(static_cast<double>(total), 10.0 * static_cast<double>(c.rate),
                  static_cast<double>(c.rate) * 0.11);
      // A step at a time, not less.
      EXPECT_LE(wakeups, 10 * (c.rate / throttle.step() + 1));
    } else {
      // Small reads may fall behind the rate but must not exceed it by more than one full bucket.
      EXPECT_LE(total, 10 * c.rate + throttle.capacity());
    }
  }
}

TEST(ReadThrottle, StepIsAtLeastOneByteAndAtMostTheBuffer) {
  const steady_time t0{};
  // 3 / 50 and 3 / 10 are both 0 in whole numbers, so step and bucket are raised to one byte and
  // ten seconds still give only one.
  read_throttle slow(3, big_buffer, t0);
  EXPECT_EQ(slow.step(), 1u);
  EXPECT_EQ(slow.available(t0 + 10s), 1u);
  // The 4096 byte buffer is below the 8192 byte limit on steps, so it sets both step and bucket.
  read_throttle fast(1ULL << 32, 4096, t0);
  EXPECT_EQ(fast.step(), 4096u);
  EXPECT_EQ(fast.available(t0 + 1s), 4096u);
}

TEST(ReadThrottle, UnlimitedWithoutRate) {
  read_throttle none;
  EXPECT_FALSE(none.limited());
  EXPECT_GT(none.available(steady_time{}), 1ULL << 40);
}

TEST(FaultPlan, ResetsOnlyTheGivenNumberOfTimes) {
  fault_options options;
  options.reset_after = 100;
  options.reset_times = 2;
  fault_plan plan(options);
  EXPECT_EQ(plan.bytes_before_reset(0), 100u);
  EXPECT_EQ(plan.bytes_before_reset(40), 60u);
  EXPECT_EQ(plan.bytes_before_reset(100), 0u);
  EXPECT_TRUE(plan.claim_reset());
  // One reset is still left, so a connection at the threshold is still due.
  EXPECT_EQ(plan.bytes_before_reset(100), 0u);
  EXPECT_TRUE(plan.claim_reset());
  EXPECT_FALSE(plan.claim_reset());
  // With the last reset claimed the threshold no longer counts, and reading is unlimited.
  EXPECT_GT(plan.bytes_before_reset(100), 1ULL << 40);
}

TEST(FaultPlan, NoResetsWhenOff) {
  fault_plan plan{fault_options{}};
  EXPECT_GT(plan.bytes_before_reset(0), 1ULL << 40);
  EXPECT_FALSE(plan.claim_reset());
}

TEST(FaultPlan, RandomResetsSpareConnectionsAtTheGivenRate) {
  const struct {
    unsigned percent;
    std::uint64_t range;
  } cases[] = {{30, 1 << 20}, {100, 1000}, {1, 5}};
  constexpr int connections = 20000;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + "%, up to " + std::to_string(c.range));
    fault_options options;
    options.random_reset_percent = c.percent;
    options.random_reset_range = c.range;
    options.seed = 99;
    fault_plan plan(options);
    int reset = 0;
    std::uint64_t highest = 0;
    for (int i = 0; i < connections; ++i) {
      if (const auto at = plan.draw_random_reset()) {
        ++reset;
        highest = std::max(highest, *at);
      }
    }
    const double expected = connections * c.percent / 100.0;
    // For 30 percent this allows 6000 give or take 910; the added 10 gives the one percent case,
    // with 200 expected, more room.
    EXPECT_NEAR(reset, expected, expected * 0.15 + 10);
    EXPECT_LE(highest, c.range);
    // Whole-number division makes this 4 for a range of 5, so the highest draw there must be 4 or
    // 5.
    EXPECT_GE(highest, c.range * 9 / 10) << "points spread over the range";
  }
  EXPECT_FALSE(fault_plan{fault_options{}}.draw_random_reset());
}

TEST(FaultPlan, TheSameSeedDrawsTheSameFaults) {
  fault_options options;
  options.random_reset_percent = 50;
  options.outage_every = std::chrono::milliseconds(1000);
  options.seed = 7;
  fault_plan one(options);
  fault_plan two(options);
  EXPECT_EQ(one.seed(), 7u);
  // Both kinds of draw use the same generator, so the plans agree only while they are asked in the
  // same order.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(one.draw_random_reset(), two.draw_random_reset());
    EXPECT_EQ(one.draw_outage_gap(), two.draw_outage_gap());
  }
}

TEST(FaultPlan, OutagesComeOnAverageEveryGivenTime) {
  fault_options options;
  options.outage_every = std::chrono::milliseconds(2000);
  options.seed = 3;
  fault_plan plan(options);
  constexpr int outages = 10000;
  std::chrono::milliseconds total{0};
  std::chrono::milliseconds shortest = std::chrono::hours(1);
  for (int i = 0; i < outages; ++i) {
    const auto gap = plan.draw_outage_gap();
    total += gap;
    shortest = std::min(shortest, gap);
  }
  // Exponential gaps spread as widely as their mean, so the average of 10000 has a standard error
  // of about 20 ms; 100 is five times that.
  EXPECT_NEAR(static_cast<double>(total.count()) / outages, 2000.0, 100.0);
  EXPECT_GE(shortest.count(), 1);
  // About one gap in twenty is below 100 ms when the mean is 2000.
  EXPECT_LT(shortest.count(), 100) << "gaps are spread, not fixed";
}

}  // namespace
}  // namespace unitsim
