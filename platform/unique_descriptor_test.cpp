/*
 * Checks that the owning wrappers close a descriptor when dropped, reset or assigned over, and
 * leave it alone once released. Each case keeps the raw number and asks the kernel about it after
 * the owner has acted.
 */
#include "platform/unique_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <utility>

#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

// F_GETFD changes nothing and fails on a closed number; the answer is sound only while nothing
// else has reused that number.
bool is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Plain numbers with no destructor; both stay -1 when pipe() fails, which is_open reports as
// closed.
struct pipe_ends {
  int read_end = -1;
  int write_end = -1;
  pipe_ends() {
    int ends[2];
    if (::pipe(ends) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
};

TEST(UniqueFd, ClosesWhatItHoldsWhenDroppedOrReset) {
  pipe_ends ends;
  ASSERT_TRUE(is_open(ends.read_end) && is_open(ends.write_end));
  {
    unique_fd owner(ends.read_end);
    EXPECT_TRUE(owner.valid());
    owner.reset(ends.write_end);
    EXPECT_FALSE(is_open(ends.read_end));
    EXPECT_EQ(owner.get(), ends.write_end);
  }
  EXPECT_FALSE(is_open(ends.write_end));
}

TEST(UniqueFd, AMoveHandsTheDescriptorOnAndAReleaseGivesItUp) {
  pipe_ends ends;
  unique_fd first(ends.read_end);
  unique_fd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), ends.read_end);

  unique_fd third(ends.write_end);
  third = std::move(second);
  EXPECT_FALSE(is_open(ends.write_end));
  EXPECT_EQ(third.get(), ends.read_end);

  const int released = third.release();
  EXPECT_FALSE(third.valid());
  // After release the owner holds nothing, so this reset must not close `released`.
  third.reset();
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(UniqueSocket, ClosesThroughTheSocketsStack) {
  testing::temp_machine machine;
  ASSERT_EQ(wsa_startup(make_version(1, 1), nullptr), 0);
  int descriptor = -1;
  {
    // The scope must end before wsa_cleanup, as ws_closesocket refuses to close once the start-up
    // count is zero.
    unique_socket socket(ws_socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(socket);
    descriptor = socket.get();
    EXPECT_TRUE(is_open(descriptor));
  }
  EXPECT_FALSE(is_open(descriptor));
  wsa_cleanup();
}

}  // namespace
}  // namespace plat
