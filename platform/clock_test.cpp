#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/testing/manual_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(Clock, ACalendarTimeMovesWithTheClockInForce) {
  plat::testing::manual_clock clock;
  const std::time_t start = plat::clock_calendar_time();
  EXPECT_EQ(plat::clock_calendar_time(), start) << "a clock that stands still";
  clock.sleep(10s);
  EXPECT_EQ(plat::clock_calendar_time(), start + 10);
  clock.sleep(500ms);
  clock.sleep(500ms);
  EXPECT_EQ(plat::clock_calendar_time(), start + 11);
}

}  // namespace
