/*
 * Runs real loops on pipes and short timers, and checks the order and number of handler calls.
 * Handlers write to a string or counter that is compared once run() returns, so each test needs
 * something that calls stop(). Where a missing event would hang the test, a five second timer ends
 * it instead.
 */
#include "tools/unitsim/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/unique_descriptor.h"

namespace unitsim {
namespace {

using namespace std::chrono_literals;

struct test_pipe {
  plat::unique_fd read_end;
  plat::unique_fd write_end;
  test_pipe() {
    int fds[2];
    // ASSERT macros cannot be used in a constructor, so a failure is thrown, which gtest reports
    // as a failed test.
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  void put(char c) { ASSERT_EQ(::write(write_end.get(), &c, 1), 1); }
};

TEST(EventLoop, TimersFireInOrderOfTimeThenCreation) {
  event_loop loop;
  std::string order;
  const auto now = event_loop::clock::now();
  // Added first but due last, so creation order alone would give the wrong string.
  loop.at(now + 30ms, [&] { order += 'c'; loop.stop(); });
  loop.at(now + 10ms, [&] { order += 'a'; });
  loop.at(now + 10ms, [&] { order += 'b'; });
  const auto cancelled = loop.at(now + 20ms, [&] { order += 'x'; });
  loop.cancel(cancelled);
  // The second call finds no entry for the id and must change nothing.
  loop.cancel(cancelled);
  loop.run();
  EXPECT_EQ(order, "abc");
  EXPECT_GE(event_loop::clock::now(), now + 30ms);
}

TEST(EventLoop, CallsTheHandlerOfAReadyDescriptor) {
  event_loop loop;
  test_pipe p;
  std::vector<char> seen;
  loop.watch(p.read_end.get(), POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    char c;
    ASSERT_EQ(::read(p.read_end.get(), &c, 1), 1);
    seen.push_back(c);
    if (seen.size() == 2) loop.stop();
  });
  loop.after(5ms, [&] { p.put('1'); });
  loop.after(10ms, [&] { p.put('2'); });
  loop.after(5s, [&] { loop.stop(); });  // bound the test
  loop.run();
  EXPECT_EQ(seen, (std::vector<char>{'1', '2'}));
}

TEST(EventLoop, HandlerUnwatchedEarlierInTheRoundIsNotCalled) {
  event_loop loop;
  test_pipe a;
  test_pipe b;
  int calls = 0;
  // Whichever runs first unwatches the other, though both are ready.
  // Posted work runs only after the whole round.
  loop.watch(a.read_end.get(), POLLIN, [&](short) {
    ++calls;
    loop.unwatch(b.read_end.get());
    loop.unwatch(a.read_end.get());
    // A direct stop() would end the round at once and keep calls at 1 even if unwatch did not
    // work.
    loop.post([&] { loop.stop(); });
  });
  loop.watch(b.read_end.get(), POLLIN, [&](short) {
    ++calls;
    loop.unwatch(a.read_end.get());
    loop.unwatch(b.read_end.get());
    loop.post([&] { loop.stop(); });
  });
  a.put('x');
  b.put('y');
  loop.after(5s, [&] { loop.stop(); });  // bound the test
  loop.run();
  EXPECT_EQ(calls, 1);
}

TEST(EventLoop, HandlerMayReplaceItself) {
  event_loop loop;
  test_pipe p;
  std::string order;
  loop.watch(p.read_end.get(), POLLIN, [&](short) {
    order += "first";
    // This replaces the function that is running, which the loop's shared pointer keeps alive. The
    // byte is left unread, so the pipe is still readable in the next round and the new handler
    // gets it.
    loop.watch(p.read_end.get(), POLLIN, [&](short) {
      char c;
      ASSERT_EQ(::read(p.read_end.get(), &c, 1), 1);
      order += "second";
      loop.stop();
    });
  });
  p.put('x');
  loop.after(5s, [&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(order, "firstsecond");
}

TEST(EventLoop, PostedWorkRunsAfterTheCurrentHandler) {
  event_loop loop;
  std::string order;
  loop.post([&] {
    loop.post([&] {
      order += "2";
      loop.stop();
    });
    // Appended after the inner post, so "12" proves that post did not call its handler directly.
    order += "1";
  });
  loop.run();
  EXPECT_EQ(order, "12");
}

TEST(EventLoop, ChangedEventsAreHonoured) {
  event_loop loop;
  test_pipe p;
  int calls = 0;
  p.put('x');
  loop.watch(p.read_end.get(), POLLIN, [&](short) { ++calls; });
  // With no events asked for, poll still reports errors and hangups; the open write end means
  // there is none.
  loop.change(p.read_end.get(), 0);
  loop.after(50ms, [&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(loop.watching(p.read_end.get()));
}

}  // namespace
}  // namespace unitsim
