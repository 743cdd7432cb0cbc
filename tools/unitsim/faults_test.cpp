#include "tools/unitsim/faults.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

using namespace std::chrono_literals;

TEST(ReadThrottle, StartsEmptyAndFillsAtTheRate) {
  const steady_time t0{};
  read_throttle throttle(1000, 1 << 20, t0);
  ASSERT_TRUE(throttle.limited());
  EXPECT_EQ(throttle.available(t0), 0u);
  EXPECT_EQ(throttle.available(t0 + 50ms), 50u);
  // A tenth of a second's worth at most: no burst after a pause.
  EXPECT_EQ(throttle.available(t0 + 10s), 100u);
  throttle.consume(60);
  EXPECT_EQ(throttle.available(t0 + 10s), 40u);
}

TEST(ReadThrottle, NextChunkIsWhenTheBucketIsFull) {
  const steady_time t0{};
  read_throttle throttle(1000, 1 << 20, t0);
  const steady_time next = throttle.next_chunk_time();
  EXPECT_GE(next, t0 + 100ms);
  EXPECT_LE(next, t0 + 101ms);
  EXPECT_EQ(throttle.available(next), 100u);
}

TEST(ReadThrottle, AverageRateHoldsOverManyReads) {
  // Reading as soon as allowed for ten seconds takes ten seconds' worth.
  steady_time now{};
  read_throttle throttle(65536, 1 << 20, now);
  std::uint64_t total = 0;
  while (now < steady_time{} + 10s) {
    now = throttle.next_chunk_time();
    const std::uint64_t got = throttle.available(now);
    throttle.consume(got);
    total += got;
  }
  EXPECT_NEAR(static_cast<double>(total), 655360.0, 65536.0 * 0.11);
}

TEST(ReadThrottle, ChunkIsAtLeastOneByteAndAtMostTheBuffer) {
  const steady_time t0{};
  read_throttle slow(3, 1 << 20, t0);
  EXPECT_EQ(slow.available(t0 + 10s), 1u);
  read_throttle fast(1ULL << 32, 4096, t0);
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
  EXPECT_EQ(plan.bytes_before_reset(100), 0u);
  EXPECT_TRUE(plan.claim_reset());
  EXPECT_FALSE(plan.claim_reset());
  EXPECT_GT(plan.bytes_before_reset(100), 1ULL << 40);
}

TEST(FaultPlan, NoResetsWhenOff) {
  fault_plan plan{fault_options{}};
  EXPECT_GT(plan.bytes_before_reset(0), 1ULL << 40);
  EXPECT_FALSE(plan.claim_reset());
}

}  // namespace
}  // namespace unitsim
