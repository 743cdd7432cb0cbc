/*
 * Passes a caught signal to the loop by writing one byte to a non-blocking pipe whose read end the
 * loop watches. The constructor fills signal_pipe before it installs the handlers; the destructor
 * restores the old handlers before it clears it.
 */
#include "tools/unitsim/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace unitsim {

namespace {

volatile sig_atomic_t signal_pipe = -1;

extern "C" void on_stop_signal(int) {
  // write() may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const char byte = 1;
  if (signal_pipe >= 0) {
    // A full pipe already holds a pending stop.
    [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe, &byte, 1);
  }
  errno = saved;
}

}  // namespace

stop_signals::stop_signals(event_loop& loop, std::function<void()> on_stop) : loop_(loop) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  signal_pipe = write_end_.get();

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &old_term_);
  ::sigaction(SIGINT, &action, &old_int_);

  loop_.watch(read_end_.get(), POLLIN, [this, on_stop = std::move(on_stop)](short) {
    char drain[64];
    // Reads until the pipe is empty, so several signals before this turn give one on_stop call.
    while (::read(read_end_.get(), drain, sizeof drain) > 0) {
    }
    on_stop();
  });
}

stop_signals::~stop_signals() {
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGINT, &old_int_, nullptr);
  signal_pipe = -1;
  loop_.unwatch(read_end_.get());
}

}  // namespace unitsim
