#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

// A socket pair of the test's own: one end to wait on, one to write.
struct socket_pair {
  int ends[2] = {-1, -1};
  socket_pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~socket_pair() {
    for (const int end : ends) ::close(end);
  }
};

TEST(Clock, AWaitForADescriptorEndsWhenItIsReadable) {
  socket_pair pair;
  // The machine's clock: a descriptor with data is readable at once, one
  // without is not after the wait.
  EXPECT_FALSE(plat::clock_wait_readable(pair.ends[0], 1ms));
  ASSERT_EQ(::write(pair.ends[1], "x", 1), 1);
  EXPECT_TRUE(plat::clock_wait_readable(pair.ends[0], 1h));

  // A manual clock: no real time passes; a wait for nothing is a sleep.
  socket_pair quiet;
  plat::testing::manual_clock clock;
  const plat::clock_time start = plat::clock_now();
  EXPECT_FALSE(plat::clock_wait_readable(quiet.ends[0], 10ms));
  EXPECT_EQ(plat::clock_now() - start, 10ms);
  EXPECT_TRUE(plat::clock_wait_readable(pair.ends[0], 10ms));
  EXPECT_EQ(plat::clock_now() - start, 10ms) << "a readable descriptor takes no time";
  ::shutdown(quiet.ends[1], SHUT_WR);
  EXPECT_TRUE(plat::clock_wait_readable(quiet.ends[0], 10ms)) << "its end is readable too";
}

TEST(Clock, AWaitToWriteEndsWhenTheDescriptorCanTakeData) {
  socket_pair pair;
  // Full: nothing more goes in until the other end reads.
  const std::string block(4096, 'x');
  while (::send(pair.ends[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_FALSE(plat::clock_wait_writable(pair.ends[0], 1ms)) << "the machine's clock";
  {
    plat::testing::manual_clock clock;
    const plat::clock_time start = plat::clock_now();
    EXPECT_FALSE(plat::clock_wait_writable(pair.ends[0], 10ms));
    EXPECT_EQ(plat::clock_now() - start, 10ms) << "a wait that finds no room is a sleep";
  }
  char drained[65536];
  while (::recv(pair.ends[1], drained, sizeof drained, MSG_DONTWAIT) > 0) {
  }
  EXPECT_TRUE(plat::clock_wait_writable(pair.ends[0], 1h)) << "the machine's clock, room again";
  plat::testing::manual_clock clock;
  const plat::clock_time start = plat::clock_now();
  EXPECT_TRUE(plat::clock_wait_writable(pair.ends[0], 10ms));
  EXPECT_EQ(plat::clock_now(), start) << "room at once takes no time";
}

}  // namespace
